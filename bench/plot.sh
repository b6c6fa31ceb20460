#!/usr/bin/env bash
# Draws the sweeps of bench/sizes.sh and bench/threads.sh as two SVG pictures, with gnuplot
# (Debian's gnuplot-nox; `tools/install-prerequisites bench` installs it): the speed against
# the order, and the time against the number of threads, each for full-range values and single
# digits, from a file and through a pipe, beside the machine's floors (`dd` of the file, the
# pipe read without parsing by bench/pipe_floor, `cat FILE | cat`). Each picture's title names
# the machine, the day and the commit of the run, and the command that gave its figures; its
# axes span the figures.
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
        vars+=" -v v$i=${pair#*=}"
        test+="${test:+ && }\$${pair%%=*} == v$i"
        i=$((i + 1))
    done
    printf "'< awk -F\"\\\\t\"%s ''%s'' %s'" "$vars" "$test" "$file"
}

common='set terminal svg size 960,460 dynamic noenhanced font "sans,12" background "white"
set datafile separator "\t"
set grid
set key outside bottom center horizontal font ",10"
set style line 1 lw 2 pt 7 lc rgb "#1f77b4"
set style line 2 lw 2 pt 5 lc rgb "#ff7f0e"
set style line 3 lw 1.5 dt 2 lc rgb "#555555"
set style line 4 lw 1.5 dt 3 lc rgb "#2ca02c"
set style line 5 lw 1.5 dt 4 lc rgb "#9467bd"'
title() { [[ $1 == full ]] && echo "full-range 32-bit values" || echo "single digits"; }

# Speed against the order: MB of input a second, ours and the floors.
sizes_script() {
    echo "$common"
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
        echo "plot $(rows "$sizes" 2=$values 3=file) using 1:(\$4/\$7) with linespoints ls 1 title \"ours, from the file\", \\"
        echo "     $(rows "$sizes" 2=$values 3=pipe) using 1:(\$4/\$7) with linespoints ls 2 title \"ours, through a pipe\", \\"
        echo "     $(rows "$sizes" 2=$values 3=file) using 1:(\$4/\$5) with lines ls 3 title \"dd of the file\", \\"
        echo "     $(rows "$sizes" 2=$values 3=file) using 1:(\$4/\$8) with lines ls 5 title \"reading the pipe, no parsing\", \\"
        echo "     $(rows "$sizes" 2=$values 3=file) using 1:(\$4/\$6) with lines ls 4 title \"cat FILE | cat\""
    done
    echo 'unset multiplot'
}

# Time against the threads, the default marked, beside the floors.
threads_script() {
    echo "$common"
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
        echo "plot $(rows "$threads" 1=$values 2=file 4=0) using 3:7 with linespoints ls 1 title \"ours, from the file\", \\"
        echo "     $(rows "$threads" 1=$values 2=pipe 4=0) using 3:7 with linespoints ls 2 title \"ours, through a pipe\", \\"
        echo "     $(rows "$threads" 1=$values 2=file 4=1) using 3:7 with points ls 1 ps 2 notitle, \\"
        echo "     $(rows "$threads" 1=$values 2=pipe 4=1) using 3:7 with points ls 2 ps 2 notitle, \\"
        echo "     $(rows "$threads" 1=$values 2=file 4=0) using 3:5 with lines ls 3 title \"dd of the file\", \\"
        echo "     $(rows "$threads" 1=$values 2=file 4=0) using 3:8 with lines ls 5 title \"reading the pipe, no parsing\", \\"
        echo "     $(rows "$threads" 1=$values 2=file 4=0) using 3:6 with lines ls 4 title \"cat FILE | cat\""
    done
    echo 'unset multiplot'
}

sizes_script | gnuplot
threads_script | gnuplot
echo "drawn: $out/sizes.svg $out/threads.svg"
