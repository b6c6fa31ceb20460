#!/usr/bin/env bash
# The kernel's own rate of making fresh pages on request (madvise MADV_POPULATE_WRITE), as the
# storage's paging threads ask for them: bench/page_rate on 1 to 15 threads, in calls of 128 KiB
# (a segment at full width) and of 2 MiB (a group), the figures that the number of paging
# threads follows.
#
#   bench/page_rate.sh [--threads LIST] [--bytes N] [--repeats N] [--cpus LIST] [--huge]
#                      [--huge-pages always|madvise|never]
#
# Builds the benchmark tools as bench/run.sh does and prints the machine, the load average
# before the run and one table for each size of call (see bench/page_rate.cpp for the columns).
# --threads, --bytes and --repeats go to the tool; --cpus runs it under `taskset -c LIST`, on
# cores that other work leaves idle; --huge advises the mapping MADV_HUGEPAGE in place of
# MADV_NOHUGEPAGE. --huge-pages, as root, sets the system's transparent huge pages to that
# setting for the run and puts the one before back however the script ends. Nothing here
# asserts a rate.
set -euo pipefail
cd "$(dirname "$0")/.."

threads=1-15
bytes=
repeats=
cpus=
huge=
huge_pages=
while (($# > 0)); do
    case $1 in
        --threads) threads=$2; shift 2 ;;
        --bytes) bytes=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --huge) huge=--huge; shift ;;
        --huge-pages) huge_pages=$2; shift 2 ;;
        *)
            echo "usage: bench/page_rate.sh [--threads LIST] [--bytes N] [--repeats N] [--cpus LIST]" \
                "[--huge] [--huge-pages always|madvise|never]" >&2
            exit 2
            ;;
    esac
done
pinned=()
[[ -n $cpus ]] && pinned=(taskset -c "$cpus")

source bench/huge_pages.sh
trap restore_huge_pages EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[[ -z $huge_pages ]] || set_huge_pages bench/page_rate.sh "$huge_pages"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=build/bench/bench/page_rate

options=(--threads "$threads")
[[ -n $bytes ]] && options+=(--bytes "$bytes")
[[ -n $repeats ]] && options+=(--repeats "$repeats")
[[ -n $huge ]] && options+=("$huge")

bench/machine.sh
printf '%s%s; load average before: %s\n' \
    "${huge_pages:+transparent huge pages set to $huge_pages for this run; }" \
    "${cpus:+cpus $cpus, }$("${pinned[@]}" nproc) usable cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
for chunk in 128K 2M; do
    echo
    "${pinned[@]}" "$tool" "${options[@]}" --chunk "$chunk"
done
