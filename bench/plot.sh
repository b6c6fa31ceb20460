#!/usr/bin/env bash
# Draws the sweeps of bench/sizes.sh and bench/threads.sh as two SVG pictures, with gnuplot
# (Debian's gnuplot-nox; `tools/install-prerequisites bench` installs it): the speed against
# the order, and the time against the number of threads, each for full-range values and single
# digits, with the output on each route of bench/routes.sh (a line of its colour), beside the
# route's floor (dashed, in the same colour). Each picture's title names the machine, the day
# and the commit of the run, and the command that gave its figures; its axes span the figures.
#
#   bench/plot.sh [--sizes FILE] [--threads FILE] [--out DIR]
#
# FILE defaults to the sweeps' own (build/bench/sweeps/sizes-quadra.tsv and
# threads-quadra.tsv); DIR to bench/, where the pictures that the README shows are kept.
set -euo pipefail
cd "$(dirname "$0")/.."

sizes=build/bench/sweeps/sizes-quadra.tsv
threads=build/bench/sweeps/threads-quadra.tsv
out=bench
while (($# > 0)); do
    case $1 in
        --sizes) sizes=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *) echo "usage: bench/plot.sh [--sizes FILE] [--threads FILE] [--out DIR]" >&2; exit 2 ;;
    esac
done
command -v gnuplot >/dev/null || {
    echo "bench/plot.sh: needs gnuplot (tools/install-prerequisites bench)" >&2
    exit 2
}
for file in "$sizes" "$threads"; do
    [[ -f $file ]] || { echo "bench/plot.sh: no $file (run its sweep first)" >&2; exit 2; }
done
mkdir -p "$out"

# A comment line that a sweep's file starts with, by what it begins with ("machine:", "run:",
# "bench/"), quoted for gnuplot.
note() { sed -n "\\|^# $2|{s/^# //p;q}" "$1" | sed 's/"/\\"/g'; }
# The title of a picture: the machine, when and from what, and the command.
heading() { echo "$(note "$1" machine:)\\n$(note "$1" run:)\\n$(note "$1" bench/)"; }
# Gnuplot's name for the rows of a sweep's file where each listed column holds its value: a
# command that filters the file ("2=full 3=file": values full, input from the file), quoted for
# gnuplot, where two single quotes stand for one.
rows() {
    local file=$1 vars= test= i=0
    shift
    for pair in "$@"; do
        vars+=" -v v$i=\"${pair#*=}\""
        test+="${test:+ && }\$${pair%%=*} == v$i"
        i=$((i + 1))
    done
    printf "'< awk -F\"\\\\t\"%s ''%s'' %s'" "$vars" "$test" "$file"
}

common='set terminal svg size 960,500 dynamic noenhanced font "sans,12" background "white"
set datafile separator "\t"
set grid
set key outside bottom center horizontal font ",10"'
title() {
    local kind="single digits"
    [[ $1 == full ]] && kind="full-range 32-bit values"
    echo "$kind; ours, and dashed the route's floor"
}

# The routes drawn, each with its colour and its name in the key.
routes=("file>file" "file>pipe" "pipe>pipe" "file>null")
colours=("#1f77b4" "#ff7f0e" "#2ca02c" "#9467bd")
names=("into a file" "into a pipe (pipe_floor)" "pipe in, pipe out" "to /dev/null")
styles() {
    for i in "${!routes[@]}"; do
        echo "set style line $((i + 1)) lw 2 pt 7 lc rgb \"${colours[i]}\""
        echo "set style line $((i + 11)) lw 1.5 dt 2 lc rgb \"${colours[i]}\""
    done
}
# The plot of one panel: for each route (in column `column`), ours (x:ours) and its floor
# (x:floor), from the rows that the filter's columns also pick.
panel() {
    local file=$1 filter=$2 column=$3 x=$4 ours=$5 floor=$6 plot="plot" i
    for i in "${!routes[@]}"; do
        plot+=" $(rows "$file" $filter "$column=${routes[i]}") using $x:$ours with linespoints ls $((i + 1)) title \"${names[i]}\","
        plot+=" $(rows "$file" $filter "$column=${routes[i]}") using $x:$floor with lines ls $((i + 11)) notitle,"
    done
    echo "${plot%,}"
}

# Speed against the order: MB of input a second, ours and the floors.
sizes_script() {
    echo "$common"
    styles
    echo "set output \"$out/sizes.svg\""
    echo "set multiplot layout 1,2 title \"$(heading "$sizes")\" font \",10\""
    echo 'set logscale xy'
    # The axes span the figures, not the decades around them.
    echo 'set autoscale fix'
    # Tics at 1, 2 and 5 of every decade, as the fixed log axes span less than a decade or two.
    echo 'set xtics (500, 1000, 2000, 5000, 10000, 20000, 50000)'
    echo 'set ytics (100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000)'
    echo 'set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05'
    echo 'set xlabel "order n (n x n elements a matrix)"'
    echo 'set ylabel "MB of input a second (log scale)"'
    for values in full digits; do
        echo "set title \"$(title $values)\""
        # Column 4 is the input's MB, 5 ours' seconds, 6 the floor's.
        panel "$sizes" "2=$values" 3 1 '($4/$5)' '($4/$6)'
    done
    echo 'unset multiplot'
}

# Time against the threads, the default marked, beside the floors.
threads_script() {
    echo "$common"
    styles
    echo "set output \"$out/threads.svg\""
    echo "set multiplot layout 1,2 title \"$(heading "$threads")\" font \",10\""
    echo 'set xlabel "threads (QUADRA_THREADS); the large points: the default"'
    # The threads' axis spans the counts timed; the seconds' starts at none, so that the
    # heights compare as times do.
    echo 'set autoscale xfix'
    echo 'set offsets graph 0.03, graph 0.03, 0, 0'
    echo 'set ylabel "seconds"'
    echo 'set yrange [0:*]'
    for values in full digits; do
        echo "set title \"$(title $values)\""
        local plot i
        plot=$(panel "$threads" "1=$values 4=0" 2 3 5 6)
        for i in "${!routes[@]}"; do
            plot+=", $(rows "$threads" 1=$values 4=1 "2=${routes[i]}") using 3:5 with points ls $((i + 1)) ps 2 notitle"
        done
        echo "$plot"
    done
    echo 'unset multiplot'
}

sizes_script | gnuplot
threads_script | gnuplot
echo "drawn: $out/sizes.svg $out/threads.svg"
