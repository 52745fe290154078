. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
publish_release /sign:../keys/publisher.key || exit 1
[ "$(run_again)" = 0 ] || { cat "$WORK/run.out" >&2; exit 1; }
# Release 1, signed and installed, is kept; release 2 is published and installed over it.
mkdir "$WORK/release1"
cp -p "$WORK/source/one.dll" "$WORK/source/kestrun.manifest" "$WORK/source/kestrun.manifest.sig" "$WORK/release1/"
printf 'one v2' > "$WORK/source/one.dll"
touch -d '2030-01-01' "$WORK/source/one.dll"
publish_release /sign:../keys/publisher.key || exit 1
[ "$(run_again)" = 0 ] || { cat "$WORK/run.out" >&2; exit 1; }
# The install record is damaged, and the old release, with its valid signature, is played back
# onto the share.
truncate -s 100 "$APP/kestrun.installed"
cp -p "$WORK/release1/"* "$WORK/source/"
