#!/usr/bin/env bash
# Throughput benchmark: quadra and quadra-mono against the same dialogue written with formatted
# stdio, on uniformly random full-range values and on random single digits.
#
#   bench/run.sh [--order N] [--runs N]
#
# Builds the release programs and the benchmark tools, generates the inputs (deterministic,
# kept under build/bench/data), checks that both programs write identical output, then times
# alternating runs (input from a file, output to /dev/null) and prints the median times, the
# median of the run-by-run ratios (robust when the machine's speed drifts) and the peak
# resident memory of each. Nothing here asserts a time.
set -euo pipefail
cd "$(dirname "$0")/.."

order=3000
runs=7
while (($# > 0)); do
    case $1 in
        --order) order=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        *) echo "usage: bench/run.sh [--order N] [--runs N]" >&2; exit 2 ;;
    esac
done

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
tools=build/bench/bench
data=build/bench/data
mkdir -p "$data"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf 'machine: %s, %s cores; order %d, %d runs each\n' \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" "$(nproc)" "$order" "$runs"
printf '%-12s %-7s %8s %10s %10s %8s %10s %10s %10s\n' program values 'input MB' 'ours s' \
    'stdio s' ratio 'ours MiB' 'stdio MiB' 'limit MiB'

for program in quadra quadra-mono; do
    matrices=2 baseline=stdio_quadra
    if [[ $program == quadra-mono ]]; then matrices=1 baseline=stdio_quadra_mono; fi
    for values in full digits; do
        low=-2147483648 high=2147483647 seed=1
        if [[ $values == digits ]]; then low=0 high=9 seed=2; fi
        input=$data/$program-$values-$order.txt
        [[ -f $input ]] || "$tools/generate_input" "$order" "$matrices" "$low" "$high" "$seed" >"$input"

        ours_sum=$("$bin/$program" <"$input" | cksum)
        stdio_sum=$("$tools/$baseline" <"$input" | cksum)
        if [[ $ours_sum != "$stdio_sum" ]]; then
            echo "$program on $values: output differs from the stdio version" >&2
            exit 1
        fi

        : >"$data/ours.times"
        : >"$data/stdio.times"
        for ((run = 0; run < runs; ++run)); do
            "$tools/measure" "$input" "$bin/$program" >>"$data/ours.times"
            "$tools/measure" "$input" "$tools/$baseline" >>"$data/stdio.times"
        done
        ours_s=$(cut -d' ' -f1 "$data/ours.times" | median)
        stdio_s=$(cut -d' ' -f1 "$data/stdio.times" | median)
        ratio=$(paste -d' ' "$data/ours.times" "$data/stdio.times" | awk '{ print $3 / $1 }' | median)
        ours_kib=$(cut -d' ' -f2 "$data/ours.times" | median)
        stdio_kib=$(cut -d' ' -f2 "$data/stdio.times" | median)
        # The matrices' own storage plus 4 MiB.
        limit_kib=$(((matrices * 4 * order * order + 1023) / 1024 + 4096))
        printf '%-12s %-7s %8.1f %10.3f %10.3f %7.1fx %10.1f %10.1f %10.1f\n' \
            "$program" "$values" "$(awk -v s="$(stat -c %s "$input")" 'BEGIN { print s / 1e6 }')" \
            "$ours_s" "$stdio_s" \
            "$ratio" \
            "$(awk -v k="$ours_kib" 'BEGIN { print k / 1024 }')" \
            "$(awk -v k="$stdio_kib" 'BEGIN { print k / 1024 }')" \
            "$(awk -v k="$limit_kib" 'BEGIN { print k / 1024 }')"
    done
done
