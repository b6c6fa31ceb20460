#!/usr/bin/env bash
# Gives a program an order and then holds its standard input open, sending nothing more. Once
# it has asked for the elements and settled to wait for them, its peak resident memory must be
# at most the limit: storage gets pages only as elements arrive.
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

# The numbers of read(), poll() and ppoll() on this machine, for /proc/PID/syscall; empty where
# they are not known.
case $(uname -m) in
    x86_64) read_call=0 poll_calls=" 7 271 " ;;
    aarch64) read_call=63 poll_calls=" 73 " ;;
    *) read_call="" poll_calls="" ;;
esac

# True once every thread of the program sleeps, so that nothing makes pages any more, and its
# main thread is blocked reading its standard input, or waiting in poll() for it. Where
# /proc/PID/syscall can't be read (no leave to trace the program, or an unknown machine), the
# main thread's wait channel must name a pipe's read or a poll instead; where that shows nothing
# either, every thread asleep is taken as enough.
waits_for_input() {
    local task stat call channel
    for task in /proc/"$pid"/task/*; do
        { read -r stat <"$task/stat"; } 2>/dev/null || return 1
        stat=${stat##*) }  # past the name, which may hold blanks and parentheses
        [[ ${stat%% *} == S ]] || return 1
    done
    if [[ -n $read_call ]] && { read -r -a call <"/proc/$pid/syscall"; } 2>/dev/null; then
        [[ (${call[0]-} == "$read_call" && ${call[1]-} == 0x0) || $poll_calls == *" ${call[0]-} "* ]]
        return
    fi
    channel=$(cat "/proc/$pid/wchan" 2>/dev/null) || channel=
    [[ -z $channel || $channel == 0 || $channel == *pipe* || $channel == *poll* ]]
}

# Waits for the element prompt and then for the program to settle, or gives up after about 20
# seconds.
prompted=
settled=
deadline=$((SECONDS + 20))
while ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || { echo "the program ended:"; cat "$work/err"; exit 1; }
    if [[ -z $prompted ]] && grep -q 'Enter the elements of matrix A: ' "$work/out"; then
        prompted=yes
    fi
    if [[ -n $prompted ]] && waits_for_input; then
        settled=yes
        break
    fi
    sleep 0.05
done
[[ -n $prompted ]] || { echo "no element prompt"; exit 1; }
[[ -n $settled ]] || { echo "the program never settled to wait for its elements"; exit 1; }
peak_kib=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$pid/status")
echo "order $order: peak resident memory $peak_kib KiB (limit $limit_kib KiB)"
((peak_kib <= limit_kib))
