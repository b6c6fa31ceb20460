#!/usr/bin/env bash
# Runs one case of the peak-memory test (tests/end_to_end/peak_memory_test.cpp) many times, to
# see how close to its limit a rare run comes: the test program runs the case RUNS times over
# (--gtest_repeat, so that its input is made once) against the programs in PROGRAMS_DIR, and the
# peak, limit and room that each run prints are gathered into the largest peak, the limit, the
# least room and the number of runs that went over it, or did not run to their end.
#
#   bench/peak_repeats.sh [--runs N] [--huge-pages always|madvise|never] [--test PATH]
#                         CASE PROGRAMS_DIR
#
# CASE is a --gtest_filter that names one case, such as 'OneMatrix/*/runs_64Threads_FromAPipe'.
# The test program defaults to build/test/bin/peak_memory_test (the test preset's); PROGRAMS_DIR
# should hold programs built without sanitizers. --huge-pages, as root, sets the system's
# transparent huge pages to that setting for the runs and puts the one before back however the
# script ends. Nothing here asserts a figure.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")

runs=300
huge_pages=
test_program=$root/build/test/bin/peak_memory_test
usage() {
    echo "usage: bench/peak_repeats.sh [--runs N] [--huge-pages always|madvise|never]" \
        "[--test PATH] CASE PROGRAMS_DIR" >&2
    exit 2
}
while (($# > 0)); do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --huge-pages) huge_pages=$2; shift 2 ;;
        --test) test_program=$2; shift 2 ;;
        -*) usage ;;
        *) break ;;
    esac
done
(($# == 2)) || usage
filter=$1
programs=$(realpath -m "$2")
test_program=$(realpath -m "$test_program")
cd "$root"
[[ -x $test_program ]] || { echo "bench/peak_repeats.sh: no test program at $test_program" >&2; exit 2; }
[[ -x $programs/quadra && -x $programs/quadra-mono ]] ||
    { echo "bench/peak_repeats.sh: no quadra and quadra-mono in $programs" >&2; exit 2; }
cases=$("$test_program" --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ' || true)
((cases == 1)) || { echo "bench/peak_repeats.sh: $filter names $cases cases, not one" >&2; exit 2; }

source bench/huge_pages.sh
log=$(mktemp)
child=
cleanup() {
    [[ -z $child ]] || kill "$child" 2>/dev/null || true
    rm -f "$log"
    restore_huge_pages
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[[ -z $huge_pages ]] || set_huge_pages bench/peak_repeats.sh "$huge_pages"
bench/machine.sh
echo "$filter, $runs runs of the programs in $programs"

# In the background, so that a signal to this script ends it at once, and the runs with it. A run
# over its limit fails its case: the test program's status says no more than the log.
PEAK_PROGRAMS_DIR=$programs "$test_program" --gtest_filter="$filter" --gtest_repeat="$runs" \
    >"$log" 2>&1 &
child=$!
wait "$child" || true
child=

awk -v runs="$runs" '
    $1 == "peak" && $3 == "KiB," && $4 == "limit" {
        ++done
        if ($2 > largest) { largest = $2 }
        if (done == 1 || $8 < least) { least = $8 }
        if ($8 < 0) { ++over }
        limit = $5
    }
    END {
        printf "largest peak %d KiB, limit %d KiB, least room %d KiB, %d of %d runs over", \
            largest, limit, least, over, runs
        if (done < runs) { printf "; %d did not run to their end", runs - done }
        printf "\n"
    }' "$log"
