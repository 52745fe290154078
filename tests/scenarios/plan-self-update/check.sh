# No underscore copy, no relaunch, the installed program as it was.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
sleep 0.5
[ ! -e "$WORK/app/_$prog" ] || { echo "an underscore copy was made" >&2; exit 1; }
[ ! -e "$WORK/app/made-by-copy" ] || { echo "the folder was made" >&2; exit 1; }
cmp -s "$WORK/app/$prog" "$WORK/source/$prog" && { echo "the program was replaced" >&2; exit 1; }
exit 0
