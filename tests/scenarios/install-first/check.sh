# The share's Kestrun and script were installed into a folder that did not exist, the run there
# copied the application's file and logged beside it, and the shortcut starts Kestrun with the
# script in the installed folder again.
installed="$WORK/installed/Acme App"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
for name in "$prog" update.ini hello.txt run.log; do
  [ -f "$installed/$name" ] || { echo "$name is not in the installed folder"; exit 1; }
done
cmp "$APP/$prog" "$installed/$prog" || exit 1
rm "$installed/hello.txt"
if [ "$PLATFORM" = wine ]; then
  link=$(find "${WINEPREFIX:-$HOME/.wine}/drive_c/users" -name "Acme Fleet Test.lnk" | head -1)
  [ -n "$link" ] || { echo "no shortcut in the Start menu"; exit 1; }
  "$WINE" start /wait /unix "$link" >/dev/null 2>&1 </dev/null
  # A shell link is opened, not waited for: the run's log entry tells when it ended.
  for _ in $(seq 1 120); do
    [ "$(grep -c '| script ' "$installed/run.log")" -ge 2 ] && break
    sleep 0.5
  done
  rm -f "$link"
else
  entry="$WORK/home/applications/Acme Fleet Test.desktop"
  [ -f "$entry" ] || { echo "no menu entry $entry"; exit 1; }
  [ -z "$(tail -c 1 "$entry")" ] || { echo "the menu entry does not end with a line feed"; exit 1; }
  # The Exec line quotes as a shell does, once its backslashes are read as the entry's escapes.
  command=$(sed -n 's/^Exec=//p' "$entry" | sed 's/\\\\/\\/g')
  folder=$(sed -n 's/^Path=//p' "$entry")
  (cd "$folder" && eval "$command" /nowait) >/dev/null 2>&1 </dev/null
  [ -f "$installed/hello.txt" ] || { echo "the shortcut's run did not copy hello.txt"; exit 1; }
fi
# The log's second entry is the shortcut's run of the installed script. (Wine started without a
# display gives a program that a shortcut starts no console to write to: there the entry is all
# that shows the run, which ends as soon as it writes.)
python3 - "$installed/run.log" "$PLATFORM" <<'PY'
import sys
lines = open(sys.argv[1], encoding="latin-1").read().replace("\r\n", "\n").split("\n")
headers = [l for l in lines if l.startswith("=== ") and "| script " in l]
assert len(headers) == 2, headers
want = "installed%sAcme App%supdate.ini" % (("\\", "\\") if sys.argv[2] == "wine" else ("/", "/"))
assert all(h.endswith(want) for h in headers), headers
footers = [l for l in lines if l.startswith("=== exit code")]
assert footers[0] == "=== exit code 0 | 1 changed | 0 failed", footers
if sys.argv[2] != "wine":
    assert footers[1] == "=== exit code 0 | 1 changed | 0 failed", footers
PY
