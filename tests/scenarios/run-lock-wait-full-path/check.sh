. "$(dirname "$0")/../lib.sh"
wait_for_run hold
[ ! -e "$APP/never" ] || { echo "the run went on without the lock" >&2; exit 1; }
[ -d "$APP/done" ] || { echo "the other run did not finish" >&2; exit 1; }
