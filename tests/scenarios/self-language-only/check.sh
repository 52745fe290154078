. "$(dirname "$0")/../lib.sh"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
copy_done() { [ -d "$APP/made-by-copy" ] && cmp -s "$APP/kestrun.lng" "$WORK/source/kestrun.lng"; }
wait_until copy_done
fail() { echo "$1" >&2; exit 1; }
cmp -s "$APP/kestrun.lng" "$WORK/source/kestrun.lng" || fail "installed language file not replaced"
[ -d "$APP/made-by-copy" ] || fail "the relaunched copy did not run the script"
cmp -s "$APP/_kestrun.lng" "$WORK/source/kestrun.lng" || fail "no underscore copy of the new language file"
cmp -s "$APP/_$prog" "$APP/$prog" || fail "the read-only underscore copy was not replaced by the running program"
sleep 0.5
