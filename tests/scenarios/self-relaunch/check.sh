# The first process prepared the underscore copies and ended; the copy replaced the installed
# program and carried out the script once.
. "$(dirname "$0")/../lib.sh"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
copy_done() { [ -d "$WORK/app/made-by-copy" ] && cmp -s "$WORK/app/$prog" "$WORK/source/$prog"; }
wait_until copy_done
[ -d "$WORK/app/made-by-copy" ] || { echo "the relaunched copy did not run the script" >&2; exit 1; }
cmp -s "$WORK/app/$prog" "$WORK/source/$prog" || { echo "installed program not replaced" >&2; exit 1; }
cmp -s "$WORK/app/_$prog" "$WORK/source/$prog" || { echo "no underscore copy of the new program" >&2; exit 1; }
cmp -s "$WORK/app/_kestrun.lng" "$WORK/app/kestrun.lng" || { echo "no underscore copy of the language file" >&2; exit 1; }
sleep 0.5
