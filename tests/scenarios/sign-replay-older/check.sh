. "$(dirname "$0")/../lib.sh"
# Release 2 published again under its number: the same number with other content is refused too.
printf 'one v3' > "$WORK/source/one.dll"
publish_release /publish:2 /sign:../keys/publisher.key || exit 1
code=$(run_again)
[ "$code" = 2 ] || { echo "exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
grep -q "^=> Release 2 on the share is not the release 2 installed: a release number is published once\.$" <(tr -d '\r' <"$WORK/run.out") ||
  { cat "$WORK/run.out" >&2; exit 1; }
[ "$(cat "$APP/one.dll")" = "one v2" ] || { echo "one.dll: $(cat "$APP/one.dll")" >&2; exit 1; }
# /check refuses what the run refuses: the release reused under its number, on the SourcePath line.
command=("$APP/kestrun")
[ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
(cd "$APP" && "${command[@]}" update.ini /check </dev/null >"$WORK/check.out" 2>&1)
code=$?
[ "$code" = 2 ] || { echo "/check exit $code" >&2; cat "$WORK/check.out" >&2; exit 1; }
grep -q "^update.ini([0-9]*): error: release 2 on the share is not the release 2 installed: a release number is published once: runs change nothing$" <(tr -d '\r' <"$WORK/check.out") ||
  { cat "$WORK/check.out" >&2; exit 1; }
