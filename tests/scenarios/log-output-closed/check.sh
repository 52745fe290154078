# The console could not be written at all: the log still holds the run's entry and its failure.
log="$APP/run.log"
[ -f "$log" ] || { echo "no run log" >&2; exit 1; }
tail -n 1 "$log" | grep -qx '=== exit code 2 | 0 changed | 0 failed' || { echo "--- run.log"; cat "$log"; exit 1; } >&2
head -n 1 "$log" | grep -q ' | script .*/app/update\.ini$' || { echo "header: $(head -n 1 "$log")" >&2; exit 1; }
grep -q '^Kestrun .* - keeps an installed application up to date$' "$log" || { echo "the banner is not in the log" >&2; exit 1; }
