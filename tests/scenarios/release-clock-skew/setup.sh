. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
publish_release || exit 1
# The first run installs one.dll and records it.
start_run update.ini first
wait_for_run first || exit 1
[ "$(cat "$APP/one.dll")" = "new one" ] || { echo "the first run did not install one.dll" >&2; exit 1; }
stat -c %Y "$APP/one.dll" > "$WORK/installed.time"
# The same bytes come onto the share again from a computer whose clock is ten minutes ahead,
# and are published as the next release.
touch -d "@$(( $(stat -c %Y "$WORK/source/one.dll") + 600 ))" "$WORK/source/one.dll"
publish_release || exit 1
