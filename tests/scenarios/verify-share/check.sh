. "$(dirname "$0")/../lib.sh"
# Published again as the folder now stands, every file matches.
command=("$APP/kestrun")
[ "$PLATFORM" = wine ] && command=("$WINE" "$APP/kestrun.exe")
printf 'lib two' > "$WORK/source/two.dll"
publish_release || exit 1
(cd "$APP" && "${command[@]}" update.ini /verify </dev/null >"$WORK/verify.out" 2>&1)
code=$?
[ "$code" = 0 ] || { echo "/verify exit $code" >&2; cat "$WORK/verify.out" >&2; exit 1; }
grep -q "^=> All 4 files match release 2\.$" <(tr -d '\r' <"$WORK/verify.out") ||
  { cat "$WORK/verify.out" >&2; exit 1; }
