#!/usr/bin/env bash
# Gives a program an order and then holds its standard input open, sending nothing more. Once
# it has asked for the elements, its peak resident memory must be at most the limit: storage
# gets pages only as elements arrive.
#
#   resident_memory_test.sh PROGRAM ORDER LIMIT_KIB
set -euo pipefail

program=$1
order=$2
limit_kib=$3
work=$(mktemp -d)
pid=
cleanup() {
    [[ -n $pid ]] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/in"
exec 3<>"$work/in"  # read and write: the program's input stays open and never ends
"$program" <&3 >"$work/out" 2>"$work/err" &
pid=$!
echo "$order" >&3

# Waits for the element prompt, or gives up after 20 seconds.
for _ in $(seq 200); do
    grep -q 'Enter the elements of matrix A: ' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || { echo "the program ended:"; cat "$work/err"; exit 1; }
    sleep 0.1
done
grep -q 'Enter the elements of matrix A: ' "$work/out" || { echo "no element prompt"; exit 1; }
# A moment for anything that makes pages ahead of the reader to do its work.
sleep 1
peak_kib=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$pid/status")
echo "order $order: peak resident memory $peak_kib KiB (limit $limit_kib KiB)"
((peak_kib <= limit_kib))
