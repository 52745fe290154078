prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
for _ in $(seq 1 300); do
  [ -d "$APP/made-by-copy" ] && cmp -s "$APP/kestrun.lng" "$WORK/source/kestrun.lng" && break
  sleep 0.1
done
fail() { echo "$1" >&2; exit 1; }
cmp -s "$APP/kestrun.lng" "$WORK/source/kestrun.lng" || fail "installed language file not replaced"
[ -d "$APP/made-by-copy" ] || fail "the relaunched copy did not run the script"
cmp -s "$APP/_kestrun.lng" "$WORK/source/kestrun.lng" || fail "no underscore copy of the new language file"
cmp -s "$APP/_$prog" "$APP/$prog" || fail "the read-only underscore copy was not replaced by the running program"
sleep 0.5
