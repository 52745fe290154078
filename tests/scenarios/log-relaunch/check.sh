# The first process and the relaunched copy (which got /log passed on) each appended their own
# entry; the first one's footer says it handed over.
. "$(dirname "$0")/../lib.sh"
log="$APP/run.log"
two_entries() { [ "$(grep -c '^=== exit code' "$log" 2>/dev/null)" = 2 ]; }
wait_until two_entries
footers=$(grep '^=== exit code' "$log" | tr -d '\r' | sort)
expected=$(printf '%s\n' '=== exit code 0 | 2 changed | 0 failed | handed over to the relaunched copy' \
  '=== exit code 0 | 2 changed | 0 failed' | sort)
[ "$footers" = "$expected" ] || { echo "footers:"; echo "$footers"; echo "--- run.log"; cat "$log"; exit 1; } >&2
[ "$(grep -c '^=== .* | script ' "$log")" = 2 ] || { echo "not two headers" >&2; exit 1; }
grep -q 'made-by-copy' "$log" || { echo "the copy's report is not in the log" >&2; exit 1; }
