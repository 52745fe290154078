# The staged new program is what the copy started as and what it installed: the language file,
# checked after the program, does not put the running old program in its place.
. "$(dirname "$0")/../lib.sh"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
copy_done() { [ -d "$WORK/app/made-by-copy" ] && cmp -s "$WORK/app/$prog" "$WORK/source/$prog"; }
wait_until copy_done
fail() { echo "$1" >&2; exit 1; }
[ -d "$WORK/app/made-by-copy" ] || fail "the relaunched copy did not run the script"
cmp -s "$WORK/app/_$prog" "$WORK/source/$prog" || fail "the underscore copy is not the new program"
cmp -s "$WORK/app/$prog" "$WORK/source/$prog" || fail "installed program not replaced"
cmp -s "$WORK/app/kestrun.lng" "$WORK/source/kestrun.lng" || fail "installed language file not replaced"
cmp -s "$WORK/app/_kestrun.lng" "$WORK/source/kestrun.lng" || fail "no underscore copy of the new language file"
sleep 0.5
