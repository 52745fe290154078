# The share's Kestrun and script were installed into a folder that did not exist, the run there
# copied the application's file, and the shortcut starts that run again in the installed folder.
installed="$WORK/installed/Acme App"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
for name in "$prog" update.ini hello.txt; do
  [ -f "$installed/$name" ] || { echo "$name was not installed"; exit 1; }
done
cmp "$APP/$prog" "$installed/$prog" || exit 1
rm "$installed/hello.txt"
if [ "$PLATFORM" = wine ]; then
  link=$(find "${WINEPREFIX:-$HOME/.wine}/drive_c/users" -name "Acme Fleet Test.lnk" | head -1)
  [ -n "$link" ] || { echo "no shortcut in the Start menu"; exit 1; }
  "$WINE" start /wait /unix "$link" >/dev/null 2>&1 </dev/null
  status=$?
  rm -f "$link"
else
  entry="$WORK/home/applications/Acme Fleet Test.desktop"
  [ -f "$entry" ] || { echo "no menu entry $entry"; exit 1; }
  # The Exec line quotes as a shell does, once its backslashes are read as the entry's escapes.
  command=$(sed -n 's/^Exec=//p' "$entry" | sed 's/\\\\/\\/g')
  folder=$(sed -n 's/^Path=//p' "$entry")
  (cd "$folder" && eval "$command" /nowait) >/dev/null 2>&1 </dev/null
  status=$?
fi
[ "$status" -eq 0 ] || { echo "the shortcut's run ended with $status"; exit 1; }
[ -f "$installed/hello.txt" ] || { echo "the shortcut did not start the run in $installed"; exit 1; }
