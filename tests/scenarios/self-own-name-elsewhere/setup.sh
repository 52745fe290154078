. "$(dirname "$0")/../lib.sh"
# A File item names a file in a subfolder that shares the program's name: an ordinary file.
exe=; [ "$PLATFORM" = wine ] && exe=.exe
printf '[Update]\r\nFile1=sub\\kestrun%s\r\n' "$exe" > "$APP/update.ini"
cp "$APP/update.ini" "$WORK/source/update.ini"
