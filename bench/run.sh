#!/usr/bin/env bash
# Throughput benchmark: quadra and quadra-mono with their output where users send it, each
# beside the floor of moving the same input there, and, with --against, beside a build of
# another commit, in one run: on uniformly random full-range values, on random single digits and
# on full-range values zero-padded to 20 characters. The routes, and their floors, are those of
# bench/routes.sh (OUT a file beside the input): file>file, file>pipe, pipe>pipe, file>null and
# stored. file>null also times the same dialogue written with formatted stdio.
#
#   bench/run.sh [--order N] [--runs N] [--against COMMIT] [--cpus LIST] [--programs LIST]
#                [--values LIST] [--routes LIST] [--huge-pages always|madvise|never]
#
# Builds the release programs and the benchmark tools (and COMMIT's programs, in a worktree
# under build/bench/against), generates the inputs (deterministic, kept under
# build/bench/data), checks that every program writes identical output, then times every
# command of a row once a round, in turn, and prints the median times, the median of the
# round-by-round ratios (robust when the machine's speed drifts; ours/floor above 1 means ours
# is slower, "x" above 1 means ours is faster) and the peak resident memory of ours, beside its
# limit: 8 MiB where the echoes stream, the matrices' own storage (at the width that the values
# need) plus 7 MiB where they are stored. --cpus runs every command under `taskset -c LIST`, to
# see a machine with fewer cores; --programs, --values and --routes (blank-separated) time only
# some rows, to time a row again with more runs. QUADRA_THREADS and QUADRA_KERNELS, where set,
# reach every program. --huge-pages, as root, sets the system's transparent huge pages to that
# setting for the run and puts the one before back however the script ends. Nothing here
# asserts a time.
set -euo pipefail
cd "$(dirname "$0")/.."

order=3000
runs=7
against=
cpus=
programs="quadra quadra-mono"
value_kinds="full digits padded"
routes="file>file file>pipe pipe>pipe file>null stored"
huge_pages=
while (($# > 0)); do
    case $1 in
        --order) order=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --against) against=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --programs) programs=$2; shift 2 ;;
        --values) value_kinds=$2; shift 2 ;;
        --routes) routes=$2; shift 2 ;;
        --huge-pages) huge_pages=$2; shift 2 ;;
        *)
            echo "usage: bench/run.sh [--order N] [--runs N] [--against COMMIT] [--cpus LIST]" \
                "[--programs LIST] [--values LIST] [--routes LIST]" \
                "[--huge-pages always|madvise|never]" >&2
            exit 2
            ;;
    esac
done
pinned=
[[ -n $cpus ]] && pinned="$(command -v taskset) -c $cpus"

source bench/huge_pages.sh
source bench/routes.sh
trap restore_huge_pages EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[[ -z $huge_pages ]] || set_huge_pages bench/run.sh "$huge_pages"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
tools=build/bench/bench
data=build/bench/data
out=$data/out
mkdir -p "$data"
trap 'rm -f "$out"; restore_huge_pages' EXIT

# The other commit's programs, built as a user of that commit would build them.
against_bin=
if [[ -n $against ]]; then
    commit=$(git rev-parse --short "$against^{commit}")
    tree=build/bench/against/$commit
    if [[ ! -x $tree/build/bin/quadra-mono ]]; then
        rm -rf "$tree"
        git worktree prune
        git worktree add --detach "$tree" "$commit" >/dev/null 2>&1
        cmake -S "$tree" -B "$tree/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$tree/build" --target quadra quadra-mono -j 4 >/dev/null
    fi
    against_bin=$tree/build/bin
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The median over rounds of column 1 of the second file divided by column 1 of the first.
ratio() { paste -d' ' "$1" "$2" | awk '{ print $3 / $1 }' | median; }

bench/machine.sh
bench/stamp.sh
printf '%sours on %s; order %d, %d runs each\n' \
    "${huge_pages:+transparent huge pages set to $huge_pages for this run; }" \
    "${cpus:+cpus $cpus, }$($pinned nproc) usable cores" "$order" "$runs"
header=(program values route 'input MB' 'ours s' 'floor s' 'ours/floor')
[[ -n $against ]] && header+=("$commit s" "x $commit")
header+=('stdio s' 'x stdio' 'ours MiB' 'limit MiB')
printf '%-12s %-7s %-9s %8s' "${header[@]:0:4}"
printf ' %10s' "${header[@]:4}"
printf '\n'

# One row: a program's runs on one input and route, beside the others.
measure_row() {
    local program=$1 matrices=$2 baseline=$3 values=$4 input=$5 route=$6
    # Ours, its floor, the other commit's, then the stdio dialogue (from a file to /dev/null).
    local commands=("$(route_command "$route" "$bin/$program")" "$(route_floor "$route")" "" "")
    [[ -n $against ]] && commands[2]=$(route_command "$route" "$against_bin/$program")
    [[ $route == file\>null ]] && commands[3]=$(route_command "$route" "$tools/$baseline")
    local expected c run i
    expected=$("$bin/$program" <"$input" 2>/dev/null | cksum)
    for c in 2 3; do
        if [[ -n ${commands[c]} ]]; then
            local program_of=$against_bin/$program
            ((c == 3)) && program_of=$tools/$baseline
            if [[ $("$program_of" <"$input" 2>/dev/null | cksum) != "$expected" ]]; then
                echo "$program on $values: $program_of writes other output" >&2
                exit 1
            fi
        fi
    done
    for ((c = 0; c < 4; ++c)); do : >"$data/times.$c"; done
    for ((run = 0; run < runs; ++run)); do
        for ((c = 0; c < 4; ++c)); do
            [[ -n ${commands[c]} ]] || continue
            measure_route "$input" "${commands[c]}" >>"$data/times.$c"
        done
    done
    local row=("$(cut -d' ' -f1 "$data/times.0" | median)")
    row+=("$(cut -d' ' -f1 "$data/times.1" | median)" "$(ratio "$data/times.1" "$data/times.0")")
    for c in 2 3; do
        if [[ -n ${commands[c]} ]]; then
            row+=("$(cut -d' ' -f1 "$data/times.$c" | median)" "$(ratio "$data/times.0" "$data/times.$c")")
        elif ((c == 3)) || [[ -n $against ]]; then
            row+=(- -)
        fi
    done
    local ours_kib limit_kib=8192
    ours_kib=$(cut -d' ' -f2 "$data/times.0" | median)
    if [[ $route == stored ]]; then
        # The matrices' own storage, at a byte an element for single digits and four for the
        # rest, plus 7 MiB.
        local width=4
        [[ $values == digits ]] && width=1
        limit_kib=$(((matrices * width * order * order + 1023) / 1024 + 7168))
    fi
    row+=("$(awk -v k="$ours_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
        "$(awk -v k="$limit_kib" 'BEGIN { printf "%.1f", k / 1024 }')")
    printf '%-12s %-7s %-9s %8.1f' "$program" "$values" "$route" \
        "$(awk -v s="$(stat -c %s "$input")" 'BEGIN { print s / 1e6 }')"
    for ((i = 0; i < ${#row[@]}; ++i)); do
        case ${row[i]}:${header[i + 4]} in
            -:*) printf ' %10s' - ;;
            *:x* | *:*/*) printf ' %9.2fx' "${row[i]}" ;;
            *:*MiB) printf ' %10s' "${row[i]}" ;;
            *) printf ' %10.3f' "${row[i]}" ;;
        esac
    done
    printf '\n'
}

for program in $programs; do
    matrices=2 baseline=stdio_quadra
    if [[ $program == quadra-mono ]]; then matrices=1 baseline=stdio_quadra_mono; fi
    for values in $value_kinds; do
        low=-2147483648 high=2147483647 seed=1 width=0
        if [[ $values == digits ]]; then low=0 high=9 seed=2; fi
        if [[ $values == padded ]]; then width=20; fi
        input=$data/$program-$values-$order.txt
        [[ -f $input ]] ||
            "$tools/generate_input" "$order" "$matrices" "$low" "$high" "$seed" "$width" >"$input"
        for route in $routes; do
            measure_row "$program" "$matrices" "$baseline" "$values" "$input" "$route"
        done
    done
done
