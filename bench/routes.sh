# The routes that the benchmarks time a program's output on, each beside its floor: the same
# input moved to the same place without parsing it. Sourced by bench/run.sh, bench/sizes.sh and
# bench/threads.sh, after they set `tools` (the benchmark tools' folder), `out` (a file beside
# the inputs, for the output) and `pinned` (a taskset prefix, or nothing).
#
#   file>file  ours < FILE > OUT                      cat < FILE > OUT
#   file>pipe  ours < FILE | pipe_floor               cat < FILE | pipe_floor
#   pipe>pipe  cat < FILE | ours | pipe_floor         cat < FILE | cat | pipe_floor
#   file>null  ours < FILE > /dev/null                dd < FILE > /dev/null
#   stored     ours < FILE > OUT 2>&1, the dialogue   cat < FILE > OUT
#              that writes its echoes once every
#              matrix is read
#
# bench/pipe_floor reads a pipe as the programs do, and parses nothing.

# The measure arguments that run a command (its words, as one string) on a route.
route_command() {
    local route=$1 command=$2
    case $route in
        file\>file) echo "--output $out $pinned $command" ;;
        stored) echo "--output $out --errors-too $pinned $command" ;;
        file\>pipe) echo "$pinned /bin/sh -c '$command | $tools/pipe_floor'" ;;
        pipe\>pipe) echo "$pinned /bin/sh -c 'cat | $command | $tools/pipe_floor'" ;;
        file\>null) echo "$pinned $command" ;;
        *) echo "unknown route '$route'" >&2; return 2 ;;
    esac
}

# The measure arguments of a route's floor.
route_floor() {
    case $1 in
        file\>file | stored) echo "--output $out $pinned cat" ;;
        file\>pipe) echo "$pinned /bin/sh -c 'cat | $tools/pipe_floor'" ;;
        pipe\>pipe) echo "$pinned /bin/sh -c 'cat | cat | $tools/pipe_floor'" ;;
        file\>null) echo "$pinned /bin/dd of=/dev/null bs=1M status=none" ;;
        *) echo "unknown route '$1'" >&2; return 2 ;;
    esac
}

# Runs measure with its input from INPUT and the arguments that route_command or route_floor
# gave, and prints its seconds and peak KiB. An output file is removed first, and what the file
# system holds written out, so that no run pays for the last one's pages: truncating a file
# whose pages are being written back waits for the disk.
measure_route() {
    local input=$1 options=()
    eval "set -- $2"
    while [[ ${1:-} == --* ]]; do
        options+=("$1")
        if [[ $1 == --output ]]; then
            rm -f "$2"
            sync -f "$(dirname "$2")"
            options+=("$2")
            shift
        fi
        shift
    done
    "$tools/measure" "${options[@]}" "$input" "$@"
}
