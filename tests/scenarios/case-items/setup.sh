# The installed files are older than the source's; the empty folder (git keeps none); the
# look-up file in the Windows folder; a section for this computer, its name in lower case.
touch -d '2020-01-01 00:00' "$APP/sub/b.txt" "$APP/sub/d.dat"
mkdir "$APP/sub/empty"
if [ "$PLATFORM" = wine ]; then windows="$WINEPREFIX/drive_c/windows"; else windows="$KESTRUN_ROOT/windows"; fi
mkdir -p "$windows"
printf '[Main]\r\nValue=found\r\n' > "$windows/lookup.ini"
computer=$(hostname | cut -d. -f1 | cut -c1-15 | tr 'A-Z' 'a-z')
printf '\r\n[Insert.%s]\r\nDir1=PC-DIR\r\n' "$computer" >> "$APP/update.ini"
cp -p "$APP/update.ini" "$WORK/source/update.ini"
