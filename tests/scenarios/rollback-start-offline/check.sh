# The installed version, as it was before the run, is started (not under Wine).
if [ "$PLATFORM" = wine ]; then exit 0; fi
for _ in $(seq 1 100); do [ -s "$APP/arguments.txt" ] && break; sleep 0.05; done
[ "$(cat "$APP/arguments.txt" 2>/dev/null)" = installed ] || { echo "the installed version was not started" >&2; exit 1; }
