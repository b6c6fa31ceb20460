#!/usr/bin/env bash
# Large end-to-end inputs, far beyond what a team of threads shares out, and the output that
# they must give, computed here independently of the programs.
#
#   large_matrices.sh LABELS VARIANT input|output
#
# LABELS is AB (quadra) or A (quadra-mono). The matrices have order 400 and values of every
# width and sign, among them the extremes, leading zeros, signs written out and one token longer
# than any piece's edge reaches past, separated by every kind of white space, long runs of it,
# or nothing before a sign. VARIANT:
#   whole       every element is there
#   unreadable  element 123458 of matrix A is not a number ("12x" stands at 123457)
#   short       the input ends after element 99999 of the last matrix, with no line break
#   widen-late  every element is there; values from -10 to 10, but for a full-range value at the
#               end of each segment of 32768 elements (as the storage holds them), of each matrix
#               and of the input
#   widths-alternate
#               every element is there; its segment of 32768 holds values of 1, 2 and 4 bytes in
#               turn, the extremes of each width among them
set -euo pipefail
labels=$1 variant=$2 part=$3
exec awk -v labels="$labels" -v variant="$variant" -v part="$part" '
function next_random() { seed = (seed * 16807) % 2147483647; return seed }
function value_of(r, index_) {
    if (variant == "widen-late") {
        if (index_ % 32768 == 0 || index_ == count) return r - 1073741824
        return r % 21 - 10
    }
    if (variant == "widths-alternate") {
        width = int((index_ - 1) / 32768) % 3
        if (r % 53 == 0) return width == 0 ? (r % 2 ? 127 : -128) : width == 1 ? (r % 2 ? 32767 : -32768) : (r % 2 ? 2147483647 : -2147483648)
        return width == 0 ? r % 256 - 128 : width == 1 ? r % 65536 - 32768 : r - 1073741824
    }
    if (r % 101 == 0) return (r % 2) ? 2147483647 : -2147483648
    if (r % 3 == 0) return r % 21 - 10
    return r - 1073741824
}
function token_of(v, index_, r, magnitude, sign) {
    sign = v < 0 ? "-" : (r % 17 == 0 ? "+" : "")
    magnitude = sprintf("%.0f", v < 0 ? -v : v)
    if (index_ == 100000) return sign sprintf("%0300d", 0) magnitude
    if (index_ % 4999 == 0) return sign "00000000000000000000" magnitude
    return sign magnitude
}
function separator_of(r, next_negative) {
    if (r % 997 == 0) return sprintf("%300s", "")
    if (next_negative && r % 7 == 0) return ""
    r = r % 5
    return r == 0 ? " " : r == 1 ? "\t" : r == 2 ? "\n" : r == 3 ? "\r\n" : " \n "
}
function wrapped(sum) {
    sum = sum % 4294967296
    if (sum < 0) sum += 4294967296
    return sum >= 2147483648 ? sum - 4294967296 : sum
}
BEGIN {
    order = 400; count = order * order; seed = 20261221; matrices = length(labels)
    total = matrices * count
    for (k = 1; k <= total; ++k) {
        i = (k - 1) % count + 1; r = next_random()
        value[k] = value_of(r, i); token[k] = token_of(value[k], i, r); space[k] = next_random()
    }
    # Element 123457 of A reads as 12, and nothing after it reads.
    if (variant == "unreadable") { token[123457] = "12x"; value[123457] = 12; ended = 123457 }
    if (variant == "short") ended = total - count + 99999
    if (part == "input") {
        printf "%d\n", order
        for (k = 1; k <= total; ++k) {
            printf "%s", token[k]
            if (k == ended && variant == "short") exit
            printf "%s", k == ended ? "\n" : separator_of(space[k], k < total && value[k + 1] < 0)
        }
        exit
    }
    if (ended) for (k = ended + 1; k <= total; ++k) value[k] = 0
    printf "Enter the order of the matrix: "
    for (m = 1; m <= matrices; ++m) printf "\nEnter the elements of matrix %s: ", substr(labels, m, 1)
    for (m = 1; m <= matrices; ++m) {
        printf "\nMatrix %s:\n", substr(labels, m, 1)
        for (row = 0; row < order; ++row) {
            line = ""
            for (column = 1; column <= order; ++column)
                line = line sprintf("%.0f\t", value[(m - 1) * count + row * order + column])
            print line
        }
    }
    for (m = 1; m <= matrices; ++m) {
        sum = 0
        for (d = 0; d < order; ++d) sum += value[(m - 1) * count + d * order + d + 1]
        printf "The sum of diagonal elements of %s is %.0f\n", substr(labels, m, 1), wrapped(sum)
    }
}'
