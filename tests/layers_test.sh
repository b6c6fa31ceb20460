#!/usr/bin/env bash
# The layers of the diagonal-sum programs include one another one way only. Each folder of
# quadra/ may include its own headers and those of the layers that it names below; every layer
# may include the two headers beside the folders (tuning.h and run_settings.h), which include
# only the kernels. The console reads and writes and knows nothing of threads, and no header
# comes back to itself through the headers it includes.
#
#   layers_test.sh QUADRA_DIR
set -euo pipefail
cd "$1"

declare -A below=(
    [programs]="settings dialogue console"
    [settings]="console descriptors kernels"
    [dialogue]="matrix_io console storage kernels"
    [matrix_io]="console team storage kernels"
    [console]="descriptors kernels"
    [team]="descriptors storage threads kernels"
    [descriptors]=""
    [storage]="threads"
    [threads]=""
    [kernels]=""
    [.]="kernels"
)
# Headers from outside quadra/ that a layer may include by their bare name.
declare -A outside=([settings]="command_line.h")
# Headers for their own folder's sources alone.
private_headers=" matrix_io/run_resources.h team/text_sources.h storage/pager.h storage/segments.h
    storage/width_changes.h "

failed=0
fail() { echo "$1"; failed=1; }
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r file; do
    layer=$(dirname "$file")
    layer=${layer%%/*}
    [[ -v below[$layer] ]] || { fail "$file: in no known layer"; continue; }
    while IFS= read -r included; do
        if [[ $included == */* ]]; then
            target=$included
        elif [[ -f $included ]]; then
            target=$included  # beside the folders
        elif [[ -f $(dirname "$file")/$included || $included == kernel_table.h ]]; then
            target=$(dirname "$file")/$included  # its own folder, or made there by the build
        elif [[ " ${outside[$layer]:-} " == *" $included "* ]]; then
            continue
        else
            fail "$file: includes \"$included\", which no layer holds"
            continue
        fi
        target_layer=$(dirname "$target")
        target_layer=${target_layer%%/*}
        if [[ $private_headers == *" $target "* && $target_layer != "$layer" ]]; then
            fail "$file: includes \"$included\", which is for the sources of $target_layer alone"
        fi
        if [[ $target_layer != "$layer" && $target_layer != . &&
            " ${below[$layer]} " != *" $target_layer "* ]]; then
            fail "$file: includes \"$included\" from $target_layer, which is not below $layer"
        fi
        echo "$file $target" >>"$edges"
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' -o -name '*.h.in' | sed 's|^\./||' | sort)

# Each file also stands for itself, so that one that includes nothing is still sorted.
if ! tsort <(cat "$edges"; find . -name '*.h' | sed 's|^\./||; s|.*|& &|') >/dev/null 2>"$edges.loop"; then
    fail "a cycle of includes: $(cat "$edges.loop")"
fi
rm -f "$edges.loop"

if grep -nEi '\bthreads?\b|\bteam\b|\bstorage\b|dialogue' console/*; then
    fail "the console names what lies outside reading and writing (above)"
fi

exit $failed
