# Two script names with /log: the run of the first is logged, with the error as its report.
log="$APP/run.log"
[ -f "$log" ] || { echo "no log written" >&2; exit 1; }
head -n 1 "$log" | tr -d '\r' | grep -q '^=== .* | script .*update\.ini$' || { echo "--- header"; cat "$log"; exit 1; } >&2
grep -q 'One script only: update.ini and other.ini\.' "$log" || { echo "the error is not in the log" >&2; exit 1; }
tail -n 1 "$log" | tr -d '\r' | grep -qx '=== exit code 1 | 0 changed | 0 failed' \
  || { echo "--- log"; cat "$log"; exit 1; } >&2
