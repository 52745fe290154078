. "$(dirname "$0")/../lib.sh"
cd "$WORK"
# Another program holds app/app.dll under an exclusive lock for the whole run; check.sh ends it.
hold_lock app/app.dll
