# The installed file was not copied again, and the record names the release installed last.
[ "$(stat -c %Y "$APP/one.dll")" = "$(cat "$WORK/installed.time")" ] || { echo "one.dll was copied again" >&2; exit 1; }
sed -n 2p "$APP/kestrun.installed" | grep -qx 'release 2' || { cat "$APP/kestrun.installed" >&2; exit 1; }
