. "$(dirname "$0")/../lib.sh"
for name in a b c; do wait_for_run "$name" || exit 1; done
missing=0
for section in update a b c; do
  for i in $(seq 1 20); do
    # Each key once, in its own section.
    count=$(tr -d '\r' <"$APP/shared.ini" | sed -n "/^\[$section\]\$/,/^\[/p" | grep -c "^key$i=value$i\$")
    [ "$count" = 1 ] || { echo "[$section] key$i: found $count times" >&2; missing=1; }
  done
done
exit $missing
