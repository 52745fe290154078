# On Linux the started program proves its arguments; under Wine the Run program is never started.
if [ "$PLATFORM" = wine ]; then
  [ ! -e "$APP/arguments.txt" ] || { echo "the Run program was started under Wine" >&2; exit 1; }
  exit 0
fi
for _ in $(seq 1 100); do [ -s "$APP/arguments.txt" ] && break; sleep 0.05; done
[ "$(cat "$APP/arguments.txt")" = x ] || { echo "arguments: $(cat "$APP/arguments.txt" 2>&1)" >&2; exit 1; }
