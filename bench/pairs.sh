#!/usr/bin/env bash
# Paired timing of two commands on one input: N pairs, the two run back to back in each pair
# (which one goes first alternates), so that a drift of the machine's speed falls on both alike.
# Prints the median time of each and the median and spread of the pairs' ratios, B's time over
# A's (below 1: B is faster).
#
#   bench/pairs.sh [--runs N] [--pipe] [--warmup N] INPUT "COMMAND A" "COMMAND B"
#
# Each command is a program and its arguments, split at blanks (`env QUADRA_THREADS=1
# build/bench/bin/quadra`), run with standard input from INPUT (or, with --pipe, through `cat
# INPUT |`) and standard output to /dev/null. Both must write identical output, which is checked
# first. Needs build/bench/bench/measure (`cmake --workflow --preset bench`, or bench/run.sh).
# Nothing here asserts a time.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=21
warmup=2
pipe=
usage() {
    echo 'usage: bench/pairs.sh [--runs N] [--pipe] [--warmup N] INPUT "COMMAND A" "COMMAND B"' >&2
    exit 2
}
while (($# > 0)); do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --warmup) warmup=$2; shift 2 ;;
        --pipe) pipe=1; shift ;;
        --*) usage ;;
        *) break ;;
    esac
done
(($# == 3)) || usage
input=$1
a=$2
b=$3
measure=build/bench/bench/measure
[[ -x $measure ]] || { echo "bench/pairs.sh: build $measure first (bench/run.sh builds it)" >&2; exit 2; }

# The words that a command runs as, through cat where the input comes by a pipe.
words_of() {
    if [[ -n $pipe ]]; then
        echo /bin/sh -c "cat | $1"
    else
        echo "$1"
    fi
}
run_once() {
    if [[ -n $pipe ]]; then
        "$measure" "$input" /bin/sh -c "cat | $1"
    else
        # Split at blanks on purpose: a command is a program and its arguments.
        # shellcheck disable=SC2086
        "$measure" "$input" $1
    fi
}
output_sum() {
    if [[ -n $pipe ]]; then
        cat "$input" | /bin/sh -c "$1" | cksum
    else
        # shellcheck disable=SC2086
        $1 <"$input" | cksum
    fi
}
if [[ $(output_sum "$a") != $(output_sum "$b") ]]; then
    echo "bench/pairs.sh: the two commands write different output" >&2
    exit 1
fi

times=$(mktemp)
trap 'rm -f "$times"' EXIT
for ((i = 0; i < warmup; ++i)); do
    run_once "$a" >/dev/null
    run_once "$b" >/dev/null
done
for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
        ta=$(run_once "$a" | cut -d' ' -f1)
        tb=$(run_once "$b" | cut -d' ' -f1)
    else
        tb=$(run_once "$b" | cut -d' ' -f1)
        ta=$(run_once "$a" | cut -d' ' -f1)
    fi
    echo "$ta $tb" >>"$times"
done

# Column c's values, sorted, and the one at quantile q of them (nearest rank).
quantile() { sort -g | awk -v q="$1" '{ v[NR] = $1 } END { i = int(q * (NR - 1) + 0.5) + 1; print v[i] }'; }
column() { awk -v c="$1" '{ print $c }' "$times"; }
ratios() { awk '{ printf "%.3f\n", $2 / $1 }' "$times"; }
printf 'input %s%s, %d pairs (order alternating), %s usable cores\n' "$input" \
    "${pipe:+ through a pipe}" "$runs" "$(nproc)"
printf 'A: %s\nB: %s\n' "$(words_of "$a")" "$(words_of "$b")"
printf '%-10s %-10s %-12s %-18s %s\n' 'A s' 'B s' 'B/A median' 'B/A quartiles' 'B/A range'
printf '%-10.4f %-10.4f %-12.3f %-18s %s\n' "$(column 1 | quantile 0.5)" "$(column 2 | quantile 0.5)" \
    "$(ratios | quantile 0.5)" "$(ratios | quantile 0.25) to $(ratios | quantile 0.75)" \
    "$(ratios | quantile 0) to $(ratios | quantile 1)"
