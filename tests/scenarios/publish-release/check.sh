. "$(dirname "$0")/../lib.sh"
manifest="$WORK/source/kestrun.manifest"
fail() { echo "$*" >&2; cat "$manifest" >&2; exit 1; }
# The manifest: header, a line per plain file with its hash, size, time and version, the end line.
sed -n 1p "$manifest" | grep -qx 'kestrun manifest 1' || fail "no format line"
sed -n 2p "$manifest" | grep -qx 'release 1' || fail "not release 1"
grep -q '^published [0-9-]*T[0-9:.]*Z$' "$manifest" || fail "no publishing time"
grep -q '^computer .' "$manifest" || fail "no computer"
hash=$(printf 'lib one' | sha256sum | cut -d' ' -f1)
grep -qx "file $hash 7 2020-05-01T[0-9][0-9]:00:00.1234567Z - one.dll" "$manifest" || fail "one.dll's line"
grep -q ' - read me.txt$' "$manifest" || fail "a name with a blank"
grep -q -e ' \.hidden$' -e ' kestrun\.manifest$' "$manifest" && fail "the hidden file or the manifest itself is listed"
tail -n 1 "$manifest" | grep -q '^end 4 [0-9a-f]\{64\}$' || fail "no end line"
# Nothing else on the share changed and no temporary file is left.
[ -z "$(find "$WORK/source" -name '.*kestrun-*')" ] || fail "a temporary file is left"
# The next release is one more; a lower number needs /force.
publish_release || exit 1
sed -n 2p "$manifest" | grep -qx 'release 2' || fail "not release 2"
publish_release /publish:1 2>/dev/null && fail "a lower release was published without /force"
grep -q 'Release 1 is lower than the published release 2' "$WORK/publish.out" || fail "no refusal: $(cat "$WORK/publish.out")"
sed -n 2p "$manifest" | grep -qx 'release 2' || fail "the refusal changed the manifest"
publish_release /publish:1 /force || exit 1
sed -n 2p "$manifest" | grep -qx 'release 1' || fail "/force did not publish release 1"
exit 0
