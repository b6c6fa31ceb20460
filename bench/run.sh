#!/usr/bin/env bash
# Throughput benchmark: quadra and quadra-mono beside reading the file once (`dd` of it to
# /dev/null, the floor of the machine; `ours/dd` is ours over it), through a pipe beside reading
# the pipe as ours does without parsing it (bench/pipe_floor; `ours/floor`), beside `cat | cat`
# (which only moves the same input through a pipe), beside the same dialogue written with
# formatted stdio and, with
# --against, beside a build of another commit, on uniformly random full-range values, on
# random single digits and on full-range values zero-padded to 20 characters, each from a file
# and from a pipe.
#
#   bench/run.sh [--order N] [--runs N] [--against COMMIT] [--cpus LIST] [--programs LIST]
#                [--values LIST] [--huge-pages always|madvise|never]
#
# Builds the release programs and the benchmark tools (and COMMIT's programs, in a worktree
# under build/bench/against), generates the inputs (deterministic, kept under
# build/bench/data), checks that every program writes identical output, then times runs in
# turn (input from a file, or through `cat FILE |`; output to /dev/null; formatted stdio from
# a file only, since it takes long) and prints the median times, the median of
# the run-by-run ratios (robust when the machine's speed drifts; above 1 means ours is faster)
# and the peak resident memory of ours, beside the limit of the matrices' own storage (at the
# width that the values need) plus 7 MiB. --cpus runs every command under `taskset -c LIST`, to
# see a machine with fewer cores; --programs and --values (blank-separated) time only some rows,
# to time a row again with more runs. --huge-pages, as root, sets the system's transparent huge
# pages to that setting for the run and puts the one before back however the script ends.
# Nothing here asserts a time.
set -euo pipefail
cd "$(dirname "$0")/.."

order=3000
runs=7
against=
cpus=
programs="quadra quadra-mono"
value_kinds="full digits padded"
huge_pages=
while (($# > 0)); do
    case $1 in
        --order) order=$2; shift 2 ;;
        --runs) runs=$2; shift 2 ;;
        --against) against=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        --programs) programs=$2; shift 2 ;;
        --values) value_kinds=$2; shift 2 ;;
        --huge-pages) huge_pages=$2; shift 2 ;;
        *)
            echo "usage: bench/run.sh [--order N] [--runs N] [--against COMMIT] [--cpus LIST]" \
                "[--programs LIST] [--values LIST] [--huge-pages always|madvise|never]" >&2
            exit 2
            ;;
    esac
done
pinned=
[[ -n $cpus ]] && pinned="$(command -v taskset) -c $cpus"

source bench/huge_pages.sh
trap restore_huge_pages EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
[[ -z $huge_pages ]] || set_huge_pages bench/run.sh "$huge_pages"

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
bin=build/bench/bin
tools=build/bench/bench
data=build/bench/data
mkdir -p "$data"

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
# The median over runs of column 1 of the second file divided by column 1 of the first.
ratio() { paste -d' ' "$1" "$2" | awk '{ print $3 / $1 }' | median; }

bench/machine.sh
printf '%sours on %s; order %d, %d runs each\n' \
    "${huge_pages:+transparent huge pages set to $huge_pages for this run; }" \
    "${cpus:+cpus $cpus, }$($pinned nproc) usable cores" "$order" "$runs"
header=(program values input 'input MB' 'ours s' 'dd s' 'ours/dd' 'floor s' 'ours/floor'
    'cat|cat s' 'x cat|cat' 'stdio s' 'x stdio')
[[ -n $against ]] && header+=("$commit s" "x $commit")
header+=('ours MiB' 'limit MiB')
printf '%-12s %-7s %-5s %8s' "${header[@]:0:4}"
printf ' %10s' "${header[@]:4}"
printf '\n'

# Each command as the words that it is run with, pinned where asked, with its input from the
# file (way "file") or through a pipe from cat (way "pipe"); the floors, second to fourth, read
# the file once (dd), read the pipe as ours does without parsing it (pipe_floor, a pipe only) and
# write it unchanged through a pipe, either way.
command_for() {
    local way=$1 program=$2
    if [[ $way == pipe ]]; then
        echo "$pinned /bin/sh -c 'cat | $program'"
    else
        echo "$pinned $program"
    fi
}

# Whether command c of a row runs for input given this way: the pipe's floor only through a
# pipe, formatted stdio only from a file.
runs_for() {
    local c=$1 way=$2
    ! { ((c == 2)) && [[ $way != pipe ]]; } && ! { ((c == 4)) && [[ $way == pipe ]]; }
}

# One row: a program's runs on one input, given one way, beside the others.
measure_row() {
    local program=$1 matrices=$2 baseline=$3 values=$4 input=$5 way=$6
    local commands=("$(command_for "$way" "$bin/$program")"
        "$pinned /bin/dd of=/dev/null bs=1M status=none"
        "$pinned /bin/sh -c 'cat | $tools/pipe_floor'" "$pinned /bin/sh -c 'cat | cat'"
        "$(command_for "$way" "$tools/$baseline")")
    [[ -n $against ]] && commands+=("$(command_for "$way" "$against_bin/$program")")
    local expected c run i
    expected=$(eval "${commands[0]}" <"$input" | cksum)
    for ((c = 0; c < ${#commands[@]}; ++c)); do
        : >"$data/times.$c"
        runs_for "$c" "$way" || continue
        if ((c == 0 || c > 3)) && [[ $(eval "${commands[c]}" <"$input" | cksum) != "$expected" ]]; then
            echo "$program on $values from a $way: ${commands[c]} writes other output" >&2
            exit 1
        fi
    done
    for ((run = 0; run < runs; ++run)); do
        for ((c = 0; c < ${#commands[@]}; ++c)); do
            runs_for "$c" "$way" || continue
            eval "\"\$tools/measure\" \"\$input\" ${commands[c]}" >>"$data/times.$c"
        done
    done
    local row=("$(cut -d' ' -f1 "$data/times.0" | median)")
    # Ours over each floor that reads, then each other command over ours.
    for ((c = 1; c <= 2; ++c)); do
        if [[ -s $data/times.$c ]]; then
            row+=("$(cut -d' ' -f1 "$data/times.$c" | median)" "$(ratio "$data/times.$c" "$data/times.0")")
        else
            row+=(- -)
        fi
    done
    for ((c = 3; c < ${#commands[@]}; ++c)); do
        if [[ -s $data/times.$c ]]; then
            row+=("$(cut -d' ' -f1 "$data/times.$c" | median)" "$(ratio "$data/times.0" "$data/times.$c")")
        else
            row+=(- -)
        fi
    done
    local ours_kib limit_kib
    ours_kib=$(cut -d' ' -f2 "$data/times.0" | median)
    # The matrices' own storage, at a byte an element for single digits and four for the rest,
    # plus 7 MiB.
    local width=4
    [[ $values == digits ]] && width=1
    limit_kib=$(((matrices * width * order * order + 1023) / 1024 + 7168))
    row+=("$(awk -v k="$ours_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
        "$(awk -v k="$limit_kib" 'BEGIN { printf "%.1f", k / 1024 }')")
    printf '%-12s %-7s %-5s %8.1f' "$program" "$values" "$way" \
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
        for way in file pipe; do
            measure_row "$program" "$matrices" "$baseline" "$values" "$input" "$way"
        done
    done
done
