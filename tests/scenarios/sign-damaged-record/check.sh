. "$(dirname "$0")/../lib.sh"
# Release 2 published again under its number, the record damaged once more: the same number with
# other content is refused too.
truncate -s 100 "$APP/kestrun.installed"
printf 'one v3' > "$WORK/source/one.dll"
publish_release /publish:2 /sign:../keys/publisher.key || exit 1
code=$(run_again)
[ "$code" = 2 ] || { echo "exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
grep -q "^=> Release 2 on the share is not the release 2 installed: a release number is published once\.$" <(tr -d '\r' <"$WORK/run.out") ||
  { cat "$WORK/run.out" >&2; exit 1; }
[ "$(cat "$APP/one.dll")" = "one v2" ] || { echo "one.dll: $(cat "$APP/one.dll")" >&2; exit 1; }
