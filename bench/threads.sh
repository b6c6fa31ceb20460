#!/usr/bin/env bash
# Time against the number of threads: quadra (or quadra-mono) on full-range values and on
# single digits, at each number of threads asked for and at the default, with its output on
# each route of bench/routes.sh (into a file, into a pipe, through pipes both ways, to
# /dev/null), beside each route's floor: the same input moved to the same place without
# parsing it.
#
#   bench/threads.sh [--order N] [--runs N] [--program NAME] [--threads "LIST"] [--routes LIST]
#                    [--out FILE]
#
# Builds the release programs and the benchmark tools, generates the inputs as bench/run.sh
# does (kept under build/bench/data), then times every command once per run, all of them in
# turn, so that a drift in the machine's speed touches each alike, and prints the medians in
# seconds; the last columns are the default's time over the floor's and the fastest count. Threads
# default to 1, 2, 4, 8 and every core. The same figures go, one line each, to FILE
# (build/bench/sweeps/threads-PROGRAM.tsv), which bench/plot.sh draws. Nothing here asserts a
# time.
set -euo pipefail
cd "$(dirname "$0")/.."

order=3000
runs=11
program=quadra
threads="1 2 4 8 $(nproc)"
routes="file>file file>pipe pipe>pipe file>null"
out=
while (($# > 0)); do
    case $1 in
        --order) order=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --program) program=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --routes) routes=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *)
            echo "usage: bench/threads.sh [--order N] [--runs N] [--program NAME] [--threads \"LIST\"]" \
                "[--routes LIST] [--out FILE]" >&2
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
sweep_out=$out
out=$data/out
pinned=
source bench/routes.sh
trap 'rm -f "$out"' EXIT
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
    echo "# bench/threads.sh --order $order --runs $runs --program $program --threads \"$threads\" --routes \"$routes\""
    printf 'values\troute\tthreads\tdefault\tours_s\tfloor_s\n'
} >"$sweep_out"
printf '%-7s %-9s %9s' values route 'floor s'
for t in $threads; do printf ' %8s' "$t s"; done
printf ' %11s %10s %8s\n' 'default s' 'x floor' fastest

for values in full digits; do
    low=-2147483648 high=2147483647 seed=1
    [[ $values == digits ]] && low=0 high=9 seed=2
    input=$data/$program-$values-$order.txt
    [[ -f $input ]] || "$tools/generate_input" "$order" "$matrices" "$low" "$high" "$seed" 0 >"$input"
    for route in $routes; do
        # The floor, then ours at each count and at the default (empty).
        commands=("$(route_floor "$route")")
        for t in $threads ''; do
            commands+=("$(route_command "$route" "/usr/bin/env QUADRA_THREADS=$t $bin/$program")")
        done
        for ((c = 0; c < ${#commands[@]}; ++c)); do : >"$data/threads.$c"; done
        for ((run = 0; run < runs; ++run)); do
            for ((c = 0; c < ${#commands[@]}; ++c)); do
                measure_route "$input" "${commands[c]}" | cut -d' ' -f1 >>"$data/threads.$c"
            done
        done
        times=()
        for ((c = 0; c < ${#commands[@]}; ++c)); do times+=("$(median <"$data/threads.$c")"); done
        printf '%-7s %-9s %9.3f' "$values" "$route" "${times[0]}"
        fastest= best=
        i=1
        for t in $threads; do
            printf ' %8.3f' "${times[i]}"
            printf '%s\t%s\t%s\t0\t%s\t%s\n' "$values" "$route" "$t" "${times[i]}" "${times[0]}" \
                >>"$sweep_out"
            if [[ -z $best ]] || awk -v a="${times[i]}" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=${times[i]} fastest=$t
            fi
            ((++i))
        done
        printf '%s\t%s\t%s\t1\t%s\t%s\n' "$values" "$route" "$default_threads" "${times[i]}" \
            "${times[0]}" >>"$sweep_out"
        printf ' %11.3f %9.2fx %8s\n' "${times[i]}" \
            "$(awk -v a="${times[i]}" -v b="${times[0]}" 'BEGIN { print a / b }')" "$fastest"
    done
done
echo "written: $sweep_out"
