. "$(dirname "$0")/../lib.sh"
# The log's footer carries the release the run installed from.
tail -n 1 "$APP/run.log" | tr -d '\r' | grep -qx '=== exit code 0 | 1 changed | 0 failed | release 1' \
  || { echo "footer: $(tail -n 1 "$APP/run.log")" >&2; exit 1; }
# A no-op run leaves the install record as it stands; it is written again only when it learns
# something new.
cp -p "$APP/kestrun.installed" "$WORK/record.before"
touch -d '2001-01-01' "$APP/kestrun.installed"
code=$(run_again)
[ "$code" = 0 ] || { echo "no-op run: exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
[ "$(stat -c %Y "$APP/kestrun.installed")" = "$(date -d 2001-01-01 +%s)" ] &&
  cmp -s "$APP/kestrun.installed" "$WORK/record.before" || { echo "the no-op run rewrote the install record" >&2; exit 1; }
