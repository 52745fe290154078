#!/usr/bin/env bash
# Runs the program in a real terminal (tmux): a failure report shows its colours and the program
# waits for a key until one is sent; with /nowait it reports the same and ends at once.
set -u
program="$(realpath "$1")"
session="kestrun-check-$$"
root=$(mktemp -d)
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$root"' EXIT
# Starts the program with the arguments given in a new terminal session; its exit code shows.
launch() {
  tmux new-session -d -s "$session" -x 100 -y 30 \
    "KESTRUN_ROOT=$root $program $*; echo \"exit=\$?\"; sleep 30"
}
# Waits (at most 5 seconds) for the pattern on the screen; fails when it does not show.
wait_for() {
  for _ in $(seq 1 50); do
    tmux capture-pane -p -t "$session" | grep -q "$1" && return 0
    sleep 0.1
  done
  return 1
}
launch
wait_for 'Press any key to continue'
screen=$(tmux capture-pane -p -e -t "$session")
fail() { echo "terminal check: $*"; echo "$screen"; exit 1; }
echo "$screen" | grep -q 'Press any key to continue' || fail "no key prompt"
echo "$screen" | grep -q 'exit=' && fail "the program did not wait for a key"
# " FAILED " in light red (ANSI 91), the error line in white (97).
printf '%s' "$screen" | grep -q $'\e\[91m FAILED ' || printf '%s' "$screen" | grep -q $'91m FAILED' || fail "no red FAILED marker"
printf '%s' "$screen" | grep -q '97m.*ERROR: Inifile name is needed as parameter.' || fail "no white error line"
# The marker's "[" stands at column 45.
line=$(tmux capture-pane -p -t "$session" | grep 'FAILED')
[ "${line:44:1}" = "[" ] || fail "marker not at column 45: '$line'"
tmux send-keys -t "$session" x
ended=
wait_for 'exit=1' && ended=1
screen=$(tmux capture-pane -p -t "$session")
[ -n "$ended" ] || fail "the program did not end with exit code 1 after the key"
tmux kill-session -t "$session" 2>/dev/null

# With /nowait the same failure is reported in the terminal and the program ends at once, with
# the same exit code, no key sent.
launch /nowait
wait_for 'exit='
screen=$(tmux capture-pane -p -e -t "$session")
echo "$screen" | grep -q 'exit=1' || fail "/nowait: the program did not end by itself with exit code 1"
printf '%s' "$screen" | grep -q '91m FAILED' || fail "/nowait: no red FAILED marker"
echo "$screen" | grep -q 'ERROR: Inifile name is needed as parameter.' || fail "/nowait: no error line"
echo "$screen" | grep -q 'Press any key' && fail "/nowait: a key prompt"
echo "terminal check: ok"
