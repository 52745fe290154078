. "$(dirname "$0")/../lib.sh"
fingerprint=$(sed -n 's/.*fingerprint \([0-9a-f]*\).*/\1/p' "$WORK/keygen-publisher.out" | tr -d '\r')
[ ${#fingerprint} = 16 ] || { echo "no fingerprint in: $(cat "$WORK/keygen-publisher.out")" >&2; exit 1; }
grep -q "=> Signed with the key $fingerprint\." "$WORK/publish.out" || { cat "$WORK/publish.out" >&2; exit 1; }
# The signature file names the key and holds r||s (64 bytes, 88 base64 characters).
sig=$(tr -d '\r' <"$WORK/source/kestrun.manifest.sig")
[ "$(sed -n 1p <<<"$sig")" = "kestrun signature 1" ] && [ "$(sed -n 2p <<<"$sig")" = "key $fingerprint" ] &&
  [ "$(sed -n 3p <<<"$sig" | sed 's/^signature //' | base64 -d | wc -c)" = 64 ] ||
  { echo "signature file: $sig" >&2; exit 1; }
# The private key is the owner's alone; the public key is one base64 line of the 65-byte point.
if [ "$PLATFORM" = host ]; then
  [ "$(stat -c %a "$WORK/keys/publisher.key")" = 600 ] || { echo "key mode $(stat -c %a "$WORK/keys/publisher.key")" >&2; exit 1; }
fi
[ "$(tr -d '\r\n' <"$WORK/keys/publisher.pub" | base64 -d | wc -c)" = 65 ] || { echo "public key out of form" >&2; exit 1; }
# The install record keeps the hash of the manifest installed.
grep -q "^manifest $(sha256sum "$WORK/source/kestrun.manifest" | cut -c1-64)" "$APP/kestrun.installed" ||
  { echo "install record: $(cat "$APP/kestrun.installed")" >&2; exit 1; }
# The same release again is no replay: the next run succeeds.
code=$(run_again)
[ "$code" = 0 ] || { echo "second run: exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
# /keygen never replaces a key.
cp "$WORK/keys/publisher.key" "$WORK/saved.key"
if make_key publisher 2>"$WORK/keygen.err"; then echo "keygen replaced a key" >&2; exit 1; fi
grep -q "exists already" "$WORK/keygen.err" || { cat "$WORK/keygen.err" >&2; exit 1; }
cmp -s "$WORK/keys/publisher.key" "$WORK/saved.key" || { echo "the key changed" >&2; exit 1; }
