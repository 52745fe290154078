. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
publish_release || exit 1
# The manifest was cut short on its way to the share.
head -c 300 "$WORK/source/kestrun.manifest" > "$WORK/cut" && cat "$WORK/cut" > "$WORK/source/kestrun.manifest"
