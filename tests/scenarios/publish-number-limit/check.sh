. "$(dirname "$0")/../lib.sh"
manifest="$WORK/source/kestrun.manifest"
fail() { echo "$*" >&2; cat "$WORK/publish.out" "$manifest" >&2; exit 1; }
# After the highest number a plain /publish is refused: one more never wraps round to 0.
publish_release 2>/dev/null && fail "a release past the highest number was published"
grep -q '^=> The published release 999999999 is the highest release number: the next one cannot be numbered (/publish:N /force publishes a lower number)\. Nothing was published\.' "$WORK/publish.out" ||
  fail "no refusal"
sed -n 2p "$manifest" | grep -qx 'release 999999999' || fail "the refusal changed the manifest"
# A number above the highest is refused, 64 bits or more.
for number in 1000000000 18446744073709551615 99999999999999999999999; do
  publish_release "/publish:$number" /force 2>/dev/null && fail "release $number was published"
  grep -q "^=> The release number $number is above the highest release number 999999999\. Nothing was published\." "$WORK/publish.out" ||
    fail "no refusal of $number"
done
# A manifest of the highest 64-bit number, as an earlier version could write it: no wrap either.
{
  printf 'kestrun manifest 1\nrelease 18446744073709551615\npublished 2026-01-01T00:00:00.0000000Z\ncomputer OLD\n' > "$WORK/head"
  cat "$WORK/head"
  printf 'end 0 %s\n' "$(sha256sum "$WORK/head" | cut -c1-64)"
} > "$manifest"
publish_release 2>/dev/null && fail "the 64-bit release was followed"
grep -q '^=> The published release 18446744073709551615 is the highest release number' "$WORK/publish.out" ||
  fail "no refusal after the 64-bit release"
# A lower number is still published with /force.
publish_release /publish:7 /force || exit 1
sed -n 2p "$manifest" | grep -qx 'release 7' || fail "not release 7"
exit 0
