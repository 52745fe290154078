. "$(dirname "$0")/../lib.sh"
# Release 1 is installed; release 2 is published and then a new copy of one.dll begins on the
# share: the run refuses release 2 and the workstation goes on running release 1.
mkdir -p "$WORK/status"
touch -d '2001-01-01' "$APP/one.dll"
touch -d '2002-01-01' "$WORK/source/one.dll"
publish_release || exit 1
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
if [ "$PLATFORM" = wine ]; then (cd "$APP" && "$WINE" "$APP/$prog" update.ini /nowait); else (cd "$APP" && "$APP/$prog" update.ini /nowait); fi >"$WORK/first.out" 2>&1 </dev/null || { cat "$WORK/first.out"; exit 1; }
printf 'v2' > "$WORK/source/one.dll"
touch -d '2003-01-01' "$WORK/source/one.dll"
publish_release || exit 1
printf 'v2 cut' > "$WORK/source/one.dll"
