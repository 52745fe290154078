# A journal of another program version: it cannot be undone, and it must not stop this workstation
# for good.
cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
mkdir -p "$WORK/status"
printf 'Kestrun journal\t1\t0.9\t;\r\ncopy\tC:\\\\Windows\\\\x.dll\t\t;\r\n' > "$WORK/app/kestrun.journal"
cp "$WORK/app/kestrun.journal" "$WORK/journal.before"
