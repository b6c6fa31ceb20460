#!/usr/bin/env bash
# The machine that a benchmark runs on, in one line that every benchmark script prints first
# and every section of the figures starts with: the processor, its cores and those this process
# may use, whether it has AVX-512 (F and BW, what the avx512 kernel set needs), the system's
# setting of transparent huge pages, and the kernel.
set -euo pipefail

field() { grep -m1 "^$1[[:space:]]*:" /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ *//'; }
processor=$(field 'model name')
[[ -n $processor ]] || processor=$(uname -m)
family=$(field 'cpu family')
model=$(field model)
avx512=no
if [[ $(grep -o -w -E 'avx512(f|bw)' /proc/cpuinfo 2>/dev/null | sort -u | wc -l) == 2 ]]; then
    avx512=yes
fi
huge_pages=$(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null ||
    echo unknown)
printf 'machine: %s%s, %s cores (%s usable), AVX-512 %s, transparent huge pages %s, kernel %s\n' \
    "$processor" "${family:+ (family $family, model $model)}" "$(nproc --all)" "$(nproc)" \
    "$avx512" "$huge_pages" "$(uname -r)"
