#!/usr/bin/env bash
# Time against the number of threads: quadra (or quadra-mono) on full-range values and on
# single digits, from a file and through a pipe, at each number of threads asked for and at
# the default, beside the floors of the machine: reading the file once (`dd` of it to
# /dev/null), reading it through a pipe as ours does without parsing it (`cat FILE |
# bench/pipe_floor`) and moving it through a pipe (`cat FILE | cat`).
#
#   bench/threads.sh [--order N] [--runs N] [--program NAME] [--threads "LIST"] [--out FILE]
#
# Builds the release programs and the benchmark tools, generates the inputs as bench/run.sh
# does (kept under build/bench/data), then times every command once per run, all of them in
# turn, so that a drift in the machine's speed touches each alike, and prints the medians in
# seconds; the last columns are the default's time over dd's and the fastest count. Threads
# default to 1, 2, 4, 8 and every core. The same figures go, one line each, to FILE
# (build/bench/sweeps/threads-PROGRAM.tsv), which bench/plot.sh draws. Nothing here asserts a
# time.
set -euo pipefail
cd "$(dirname "$0")/.."

order=3000
runs=11
program=quadra
threads="1 2 4 8 $(nproc)"
out=
while (($# > 0)); do
    case $1 in
        --order) order=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --program) program=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *)
            echo "usage: bench/threads.sh [--order N] [--runs N] [--program NAME] [--threads \"LIST\"]" \
                "[--out FILE]" >&2
            exit 2
            ;;
    esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
tools=build/bench/bench
data=build/bench/data
[[ -n $out ]] || out=build/bench/sweeps/threads-$program.tsv
mkdir -p "$data" "$(dirname "$out")"
matrices=2
[[ $program == quadra-mono ]] && matrices=1

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

machine=$(bench/machine.sh)
stamp=$(bench/stamp.sh)
echo "$machine"
echo "$stamp"
printf '%s, order %d, %d runs each\n' "$program" "$order" "$runs"
# The threads that the programs take with nothing set and no CPU quota: the usable cores less
# one in five for the paging threads, but at least 2 where there are 2, and at most 12.
cores=$(nproc)
default_threads=$((cores - cores / 5))
((default_threads < (cores < 2 ? cores : 2))) && default_threads=$((cores < 2 ? cores : 2))
((default_threads > 12)) && default_threads=12
{
    echo "# $machine"
    echo "# $stamp"
    echo "# bench/threads.sh --order $order --runs $runs --program $program --threads \"$threads\""
    printf 'values\tway\tthreads\tdefault\tdd_s\tcat_s\tours_s\tfloor_s\n'
} >"$out"
printf '%-7s %-5s %8s %9s %9s' values input 'dd s' 'floor s' 'cat|cat s'
for t in $threads; do printf ' %8s' "$t s"; done
printf ' %11s %8s %8s\n' 'default s' 'x dd' fastest

for values in full digits; do
    low=-2147483648 high=2147483647 seed=1
    [[ $values == digits ]] && low=0 high=9 seed=2
    input=$data/$program-$values-$order.txt
    [[ -f $input ]] || "$tools/generate_input" "$order" "$matrices" "$low" "$high" "$seed" 0 >"$input"
    for way in file pipe; do
        # The commands, each as the words to run with its input from the file: the floors (the
        # file read once, the pipe read as ours reads it, the pipe moved on), then ours at each
        # count and at the default (empty).
        commands=("/bin/dd of=/dev/null bs=1M status=none" "/bin/sh -c 'cat | $tools/pipe_floor'"
            "/bin/sh -c 'cat | cat >/dev/null'")
        for t in $threads ''; do
            if [[ $way == pipe ]]; then
                commands+=("/bin/sh -c 'cat | QUADRA_THREADS=$t $bin/$program'")
            else
                commands+=("/usr/bin/env QUADRA_THREADS=$t $bin/$program")
            fi
        done
        for ((c = 0; c < ${#commands[@]}; ++c)); do : >"$data/threads.$c"; done
        for ((run = 0; run < runs; ++run)); do
            for ((c = 0; c < ${#commands[@]}; ++c)); do
                eval "\"\$tools/measure\" \"\$input\" ${commands[c]}" | cut -d' ' -f1 >>"$data/threads.$c"
            done
        done
        times=()
        for ((c = 0; c < ${#commands[@]}; ++c)); do times+=("$(median <"$data/threads.$c")"); done
        printf '%-7s %-5s %8.3f %9.3f %9.3f' "$values" "$way" "${times[0]}" "${times[1]}" \
            "${times[2]}"
        fastest= best=
        i=3
        for t in $threads; do
            printf ' %8.3f' "${times[i]}"
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$values" "$way" "$t" \
                0 "${times[0]}" "${times[2]}" "${times[i]}" "${times[1]}" >>"$out"
            if [[ -z $best ]] || awk -v a="${times[i]}" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=${times[i]} fastest=$t
            fi
            ((++i))
        done
        printf '%s\t%s\t%s\t1\t%s\t%s\t%s\t%s\n' "$values" "$way" "$default_threads" \
            "${times[0]}" "${times[2]}" "${times[i]}" "${times[1]}" >>"$out"
        printf ' %11.3f %7.2fx %8s\n' "${times[i]}" \
            "$(awk -v a="${times[i]}" -v b="${times[0]}" 'BEGIN { print a / b }')" "$fastest"
    done
done
echo "written: $out"
