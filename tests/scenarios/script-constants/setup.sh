# An ini file in the Windows folder for the look-up, and computer sections for this machine.
if [ "$PLATFORM" = wine ]; then
  windows="$WINEPREFIX/drive_c/windows"
  computer=$(hostname | cut -c1-15)
else
  windows="$KESTRUN_ROOT/windows"
  computer=$(hostname)
fi
mkdir -p "$windows"
printf '[Main]\r\nValue=found\r\n' > "$windows/lookup.ini"
printf '\r\n[Insert.%s]\r\nDir1=pc-dir\r\n\r\n[Delete.%s]\r\nDir1=pc-dir\r\n' "$computer" "$computer" >> "$APP/update.ini"
