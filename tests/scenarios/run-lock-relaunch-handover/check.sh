. "$(dirname "$0")/../lib.sh"
for _ in $(seq 600); do [ -e "$WORK/probe.exit" ] && break; sleep 0.1; done
[ -d "$APP/done" ] || { echo "the relaunched copy did not finish" >&2; exit 1; }
if [ -e "$APP/probe-ran" ]; then echo "a second run got into the folder during the relaunched copy" >&2; exit 1; fi
[ "$(cat "$WORK/probe.exit" 2>/dev/null)" = 2 ] || { echo "the probe run did not end with exit 2" >&2; exit 1; }
grep -q "did not end within 0 seconds" "$WORK/probe.out" || { cat "$WORK/probe.out" >&2; exit 1; }
