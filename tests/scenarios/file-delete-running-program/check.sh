# The running program is still there (Windows refuses with access denied, which ends the item).
[ -x "$APP/kestrun" ] || { echo "the running program was deleted" >&2; exit 1; }
