# The ini file after the run: every line the items do not change stays byte for byte, as Windows
# keeps it, on both builds (the Windows build writes ini files with the program's own writer).
here=$(dirname "${BASH_SOURCE[0]}")
if ! cmp -s "$here/after-host.ini" "$WORK/app/app.ini"; then
  { echo "app.ini differs:"; cat -A "$WORK/app/app.ini"; } >&2
  exit 1
fi
exit 0
