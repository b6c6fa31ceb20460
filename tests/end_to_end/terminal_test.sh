#!/usr/bin/env bash
# Runs a program on a real terminal (a tmux pane of 80 x 30) and types its answers as a
# person would: each answer only once its prompt is on the screen, then Enter. When the
# program has ended, the screen must read exactly as the expected file, and its exit status be
# the one expected (0 unless given).
#
#   terminal_test.sh [--status N] PROGRAM EXPECTED_SCREEN ANSWER...
set -euo pipefail

expected_status=0
if [[ $1 == --status ]]; then
    expected_status=$2
    shift 2
fi
program=$1
expected=$2
shift 2

socket=terminal-test-$$
work=$(mktemp -d)
tmux() { command tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The visible screen, without tmux's own note on the ended program and the empty lines below.
screen() {
    tmux capture-pane -p -S - -t test | grep -v '^Pane is dead' |
        awk '{ line[NR] = $0 } $0 != "" { last = NR } END { for (i = 1; i <= last; ++i) print line[i] }'
}

# Waits until the screen shows `count` lines that begin with "Enter the" and ends with the
# cursor behind the last of them, or gives up after 20 seconds.
wait_for_prompt() {
    local count=$1
    for _ in $(seq 200); do
        local shown
        shown=$(screen | grep -c '^Enter the' || true)
        if ((shown >= count)) && [[ $(screen | tail -n 1) == *": " || $(screen | tail -n 1) == *":" ]]; then
            return 0
        fi
        sleep 0.1
    done
    echo "gave up waiting for prompt $count; the screen reads:"
    screen
    exit 1
}

# The shell in the pane keeps the exit status, which tmux itself does not always learn.
tmux new-session -d -s test -x 80 -y 30 \
    "sleep 0.5; $(printf '%q' "$program"); echo \$? >$(printf '%q' "$work/status")"
tmux set-option -t test remain-on-exit on
prompt=1
for answer in "$@"; do
    wait_for_prompt "$prompt"
    tmux send-keys -t test -l "$answer"
    tmux send-keys -t test Enter
    prompt=$((prompt + 1))
done
# Once the pane is dead, tmux has drawn everything the program wrote.
for _ in $(seq 200); do
    [[ -s $work/status && $(tmux display-message -p -t test '#{pane_dead}') == 1 ]] && break
    sleep 0.1
done
status=$(cat "$work/status" 2>/dev/null || echo none)
if [[ $status != "$expected_status" ]]; then
    echo "the program did not end with status $expected_status (status: $status); the screen reads:"
    screen
    exit 1
fi
if ! diff <(cat "$expected") <(screen); then
    echo "the screen differs from $expected (expected, then the screen)"
    exit 1
fi
