#!/usr/bin/env bash
# When and from what a benchmark ran, in one line that the sweeps write beside the machine and
# that the pictures carry in their titles: the day (UTC) and the commit of the sources, marked
# where the working tree differs from it (a file changed or added), since then the figures are
# not that commit's.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse --short HEAD 2>/dev/null || echo "no commit")
if [[ $commit != "no commit" && -n $(git status --porcelain 2>/dev/null) ]]; then
    commit+=" with uncommitted changes"
fi
printf 'run: %s, commit %s\n' "$(date -u +%F)" "$commit"
