#!/usr/bin/env bash
# Time against the size of the input: quadra (or quadra-mono) on full-range values and on
# single digits at each order, with its output on each route of bench/routes.sh (into a file,
# into a pipe, through pipes both ways, to /dev/null), beside each route's floor: the same
# input moved to the same place without parsing it.
#
#   bench/sizes.sh [--orders "LIST"] [--runs N] [--program NAME] [--routes LIST] [--out FILE]
#
# Builds the release programs and the benchmark tools, generates the inputs as bench/run.sh
# does (kept under build/bench/data; the script says how much disk they take before making
# them, and --orders limits it), then times the commands of each input once per run, in turn,
# and prints the medians in seconds and ours in MB of input a second. The same figures go, one
# line each, to FILE (build/bench/sweeps/sizes-PROGRAM.tsv), which bench/plot.sh draws, with the
# peak resident memory of ours. Nothing here asserts a time.
set -euo pipefail
cd "$(dirname "$0")/.."

orders="500 1000 2000 3000 5000 7000 10000"
runs=5
program=quadra
routes="file>file file>pipe pipe>pipe file>null"
out=
while (($# > 0)); do
    case $1 in
        --orders) orders=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --program) program=$2; shift 2 ;;
        --routes) routes=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *)
            echo "usage: bench/sizes.sh [--orders \"LIST\"] [--runs N] [--program NAME]" \
                "[--routes LIST] [--out FILE]" >&2
            exit 2
            ;;
    esac
done
[[ -n $out ]] || out=build/bench/sweeps/sizes-$program.tsv
matrices=2
[[ $program == quadra-mono ]] && matrices=1

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
tools=build/bench/bench
data=build/bench/data
mkdir -p "$data" "$(dirname "$out")"
sweep_out=$out
out=$data/out
pinned=
source bench/routes.sh
trap 'rm -f "$out"' EXIT

# What the inputs not yet made will take: about 11 bytes an element at full range, 2 for
# single digits.
needed=0
for order in $orders; do
    for values in full digits; do
        [[ -f $data/$program-$values-$order.txt ]] && continue
        per=11
        [[ $values == digits ]] && per=2
        needed=$((needed + per * matrices * order * order))
    done
done
printf 'the inputs still to be made take %s MB under %s (free there: %s MB)\n' \
    "$((needed / 1000000))" "$data" "$(df -Pm "$data" | awk 'NR == 2 { print $4 }')"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

machine=$(bench/machine.sh)
stamp=$(bench/stamp.sh)
echo "$machine"
echo "$stamp"
printf '%s, %d runs each\n' "$program" "$runs"
{
    echo "# $machine"
    echo "# $stamp"
    echo "# bench/sizes.sh --orders \"$orders\" --runs $runs --program $program --routes \"$routes\""
    printf 'order\tvalues\troute\tinput_mb\tours_s\tfloor_s\tours_kib\n'
} >"$sweep_out"
printf '%6s %-7s %-9s %9s %8s %9s %9s %10s %9s\n' order values route 'input MB' 'ours s' \
    'ours MB/s' 'floor s' 'ours/floor' 'ours MiB'
for order in $orders; do
    for values in full digits; do
        low=-2147483648 high=2147483647 seed=1
        [[ $values == digits ]] && low=0 high=9 seed=2
        input=$data/$program-$values-$order.txt
        [[ -f $input ]] ||
            "$tools/generate_input" "$order" "$matrices" "$low" "$high" "$seed" 0 >"$input"
        mb=$(awk -v s="$(stat -c %s "$input")" 'BEGIN { printf "%.3f", s / 1e6 }')
        for route in $routes; do
            commands=("$(route_command "$route" "$bin/$program")" "$(route_floor "$route")")
            for c in 0 1; do : >"$data/sizes.$c"; done
            for ((run = 0; run < runs; ++run)); do
                for c in 0 1; do
                    measure_route "$input" "${commands[c]}" >>"$data/sizes.$c"
                done
            done
            ours=$(cut -d' ' -f1 "$data/sizes.0" | median)
            floor=$(cut -d' ' -f1 "$data/sizes.1" | median)
            kib=$(cut -d' ' -f2 "$data/sizes.0" | median)
            printf '%d\t%s\t%s\t%s\t%s\t%s\t%s\n' "$order" "$values" "$route" "$mb" "$ours" \
                "$floor" "$kib" >>"$sweep_out"
            printf '%6d %-7s %-9s %9.1f %8.3f %9.0f %9.3f %9.2fx %9.1f\n' "$order" "$values" \
                "$route" "$mb" "$ours" "$(awk -v m="$mb" -v s="$ours" 'BEGIN { print m / s }')" \
                "$floor" "$(awk -v a="$ours" -v b="$floor" 'BEGIN { print a / b }')" \
                "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
        done
    done
done
echo "written: $sweep_out"
