# A first run while the share is there brings the files; then the share goes away.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
if [ "$PLATFORM" = wine ]; then
  (cd "$APP" && "$WINE" "$APP/$prog" update.ini) >"$WORK/first-run.txt" 2>&1 </dev/null
else
  (cd "$APP" && "$APP/$prog" update.ini) >"$WORK/first-run.txt" 2>&1 </dev/null
fi
grep -q "lib.dll" "$WORK/first-run.txt" || { echo "the first run did not copy lib.dll" >&2; exit 1; }
cmp -s "$APP/one.dat" "$WORK/source/one.dat" || { echo "the first run did not copy one.dat" >&2; exit 1; }
mv "$WORK/source" "$WORK/share-gone"
