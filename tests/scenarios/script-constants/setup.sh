# An ini file in the Windows folder for the look-up, and computer sections for this machine.
# The computer name is the host name up to its first dot, cut to 15 characters, on both builds.
computer=$(hostname | cut -d. -f1 | cut -c1-15)
if [ "$PLATFORM" = wine ]; then windows="$WINEPREFIX/drive_c/windows"; else windows="$KESTRUN_ROOT/windows"; fi
mkdir -p "$windows"
printf '[Main]\r\nValue=found\r\n' > "$windows/lookup.ini"
printf '\r\n[Insert.%s]\r\nDir1=pc-dir\r\n\r\n[Delete.%s]\r\nDir1=pc-dir\r\n' "$computer" "$computer" >> "$APP/update.ini"
