#!/usr/bin/env bash
# The kernel's own rate of making fresh pages on request (madvise MADV_POPULATE_WRITE), as the
# storage's paging threads ask for them: bench/page_rate on 1 to 15 threads, in calls of 128 KiB
# (a segment at full width) and of 2 MiB (a page table's span), the figures that the number of
# paging threads follows.
#
#   bench/page_rate.sh [--threads LIST] [--bytes N] [--repeats N] [--cpus LIST] [--shared-tables]
#
# Builds the benchmark tools as bench/run.sh does and prints the machine, the load average
# before the run and one table for each size of call (see bench/page_rate.cpp for the columns).
# --threads, --bytes and --repeats go to the tool; --cpus runs it under `taskset -c LIST`, on
# cores that other work leaves idle; --shared-tables deals the threads the calls in turn, so that
# they make pages in the same page table at once, in place of whole page tables' spans in turn
# (with calls of 2 MiB the two are the same). Nothing here asserts a rate.
set -euo pipefail
cd "$(dirname "$0")/.."

threads=1-15
bytes=
repeats=
cpus=
shared_tables=
while (($# > 0)); do
    case $1 in
        --threads) threads=$2; shift 2 ;;
        --bytes) bytes=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --shared-tables) shared_tables=--shared-tables; shift ;;
        *)
            echo "usage: bench/page_rate.sh [--threads LIST] [--bytes N] [--repeats N] [--cpus LIST]" \
                "[--shared-tables]" >&2
            exit 2
            ;;
    esac
done
pinned=()
[[ -n $cpus ]] && pinned=(taskset -c "$cpus")

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=build/bench/bench/page_rate

options=(--threads "$threads")
[[ -n $bytes ]] && options+=(--bytes "$bytes")
[[ -n $repeats ]] && options+=(--repeats "$repeats")
[[ -n $shared_tables ]] && options+=("$shared_tables")

bench/machine.sh
printf '%s; load average before: %s\n' \
    "${cpus:+cpus $cpus, }$("${pinned[@]}" nproc) usable cores" "$(cut -d' ' -f1-3 /proc/loadavg)"
for chunk in 128K 2M; do
    echo
    "${pinned[@]}" "$tool" "${options[@]}" --chunk "$chunk"
done
