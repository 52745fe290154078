. "$(dirname "$0")/../lib.sh"
# Nothing was published; a key that the script does not name is refused too; /force publishes.
[ ! -e "$WORK/source/kestrun.manifest" ] || { echo "an unsigned release was published" >&2; exit 1; }
make_key stranger || exit 1
publish_release /sign:../keys/stranger.key 2>/dev/null && { echo "a release signed with a stranger's key was published" >&2; exit 1; }
tr -d '\r' <"$WORK/publish.out" | grep -q "^WARNING: The key ../keys/stranger.key (fingerprint [0-9a-f]*) is no PublisherKey of .*update.ini: every workstation with that script refuses the release.$" || { cat "$WORK/publish.out" >&2; exit 1; }
[ ! -e "$WORK/source/kestrun.manifest" ] || { echo "the refused release was published" >&2; exit 1; }
publish_release /sign:../keys/publisher.key || exit 1
grep -q WARNING "$WORK/publish.out" && { cat "$WORK/publish.out" >&2; exit 1; }
publish_release /force || exit 1
grep -q "^=> Published release 2" "$WORK/publish.out" || { cat "$WORK/publish.out" >&2; exit 1; }
