kill "$(cat "$WORK/lock.pid")"
