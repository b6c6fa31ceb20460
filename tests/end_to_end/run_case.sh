#!/usr/bin/env bash
# Runs one end-to-end case: a program, a folder describing its run, and the expected results.
#
#   run_case.sh PROGRAM CASE_DIR [EXPECTED_DIR]
#
# The expected results are in the case folder, or in EXPECTED_DIR where several programs run
# the same case (tests/cases/shared/<case>/<program>/). The case folder holds:
#   args       the program's arguments, one per line (absent: none)
#   environment  NAME=VALUE lines to add to the program's environment (absent: none)
#   stdin      the bytes fed to standard input (or stdin.sh, a script that prints them;
#              neither: standard input is empty)
#   stdout     the exact bytes expected on standard output (absent: nothing); @VERSION@
#              stands for the project's version, given as CASE_VERSION, and @KERNEL_SETS@
#              for the kernel sets of the build, given as CASE_KERNEL_SETS (or stdout.sh, a
#              script that prints them)
#   stderr     the exact bytes expected on standard error (absent: nothing)
#   status     the expected exit status (absent: 0)
#   mode       how the streams are set up (absent: plain)
#                plain          output to a file
#                full-output    output to /dev/full
#                closed-input   standard input closed
#                directory-input standard input a directory, which can be opened but not read
#                closed-output  standard output closed
#                held-input     standard input a pipe that stays open and sends nothing: the
#                               program must end without reading it (given up after 10 s)
#                early-reader   output piped into `head -c 10`
#                ignored-pipe   the same with SIGPIPE ignored
#                limited-memory output to a file, with 256 MiB of address space (only for a
#                               build without sanitizers, which need far more)
#
# RUN_CASE_WRAPPER, when set, is a command that the program runs under (valgrind, say).
# CASE_FEED=pieces, in plain mode, gives standard input through a pipe that delivers it in
# pieces of random sizes with pauses between them (feed_in_pieces.pl), seeded from the case.
# CASE_KERNELS, when set, is the kernel set that the program must use (QUADRA_KERNELS); where
# this processor can't run it, the case is skipped with status 77. CASE_THREADS, when set, is
# the number of threads that it may use (QUADRA_THREADS).
set -uo pipefail

program=$1
case_dir=$2
expected_dir=${3:-$2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=/dev/null
if [[ -f $case_dir/stdin ]]; then
    input=$case_dir/stdin
elif [[ -f $case_dir/stdin.sh ]]; then
    bash "$case_dir/stdin.sh" >"$work/in" || { echo "stdin.sh failed"; exit 1; }
    input=$work/in
fi
mode=plain
[[ -f $case_dir/mode ]] && mode=$(<"$case_dir/mode")

if [[ -f $case_dir/environment ]]; then
    while IFS= read -r setting; do export "${setting?}"; done <"$case_dir/environment"
else
    [[ -n ${CASE_THREADS:-} ]] && export QUADRA_THREADS=$CASE_THREADS
    if [[ -n ${CASE_KERNELS:-} ]]; then
        export QUADRA_KERNELS=$CASE_KERNELS
        if ! "$program" </dev/null >/dev/null 2>"$work/probe"; then
            if grep -q 'which this processor lacks' "$work/probe"; then
                cat "$work/probe"
                exit 77
            fi
        fi
    fi
fi

# A reader that leaves early ends the writer through SIGPIPE unless the signal is ignored;
# set it explicitly so the result does not depend on what this shell inherited.
read -r -a wrapper <<<"${RUN_CASE_WRAPPER:-}"
args=()
[[ -f $case_dir/args ]] && mapfile -t args <"$case_dir/args"
run() { env --default-signal=PIPE "${wrapper[@]}" "$program" "${args[@]}"; }
: >"$work/out"
case $mode in
    plain)
        if [[ ${CASE_FEED:-} == pieces ]]; then
            # Seeded by the case's own path, so that its pieces are the same in every checkout.
            seed=$(cksum <<<"${case_dir##*/cases/}" | cut -d' ' -f1)
            perl "$(dirname "$0")/feed_in_pieces.pl" "$seed" 65536 3000 <"$input" |
                run >"$work/out" 2>"$work/err"
            status=${PIPESTATUS[1]}
        else
            run <"$input" >"$work/out" 2>"$work/err"
            status=$?
        fi
        ;;
    full-output) run <"$input" >/dev/full 2>"$work/err"; status=$? ;;
    limited-memory)
        (ulimit -v 262144 && run <"$input" >"$work/out" 2>"$work/err")
        status=$?
        ;;
    closed-input) run <&- >"$work/out" 2>"$work/err"; status=$? ;;
    directory-input) run </ >"$work/out" 2>"$work/err"; status=$? ;;
    held-input)
        mkfifo "$work/fifo"
        exec 3<>"$work/fifo"  # read and write: never at its end, never blocks the open
        timeout 10 env --default-signal=PIPE "${wrapper[@]}" "$program" "${args[@]}" \
            <&3 >"$work/out" 2>"$work/err"
        status=$?
        exec 3<&-
        ;;
    closed-output) run <"$input" >&- 2>"$work/err"; status=$? ;;
    early-reader)
        run <"$input" 2>"$work/err" | head -c 10 >"$work/out"
        status=${PIPESTATUS[0]}
        ;;
    ignored-pipe)
        env --ignore-signal=PIPE "${wrapper[@]}" "$program" <"$input" 2>"$work/err" |
            head -c 10 >"$work/out"
        status=${PIPESTATUS[0]}
        ;;
    *) echo "unknown mode '$mode'"; exit 1 ;;
esac

expected_status=0
[[ -f $expected_dir/status ]] && expected_status=$(<"$expected_dir/status")
expect() {
    if [[ -f $expected_dir/$1.sh ]]; then
        bash "$expected_dir/$1.sh"
    elif [[ -f $expected_dir/$1 ]]; then
        LC_ALL=C sed -e "s/@VERSION@/${CASE_VERSION:-}/g" \
            -e "s/@KERNEL_SETS@/${CASE_KERNEL_SETS:-}/g" "$expected_dir/$1"
    fi
}

failed=0
if ! cmp -s <(expect stdout) "$work/out"; then
    echo "standard output differs (expected, then actual):"
    expect stdout | od -c | head -40
    od -c "$work/out" | head -40
    failed=1
fi
if ! cmp -s <(expect stderr) "$work/err"; then
    echo "standard error differs (expected, then actual):"
    expect stderr
    echo ---
    cat "$work/err"
    failed=1
fi
if [[ $status != "$expected_status" ]]; then
    echo "exit status $status, expected $expected_status"
    failed=1
fi
exit $failed
