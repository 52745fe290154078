# A release that changes both the program file and the language file.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
cp -p "$WORK/app/$prog" "$WORK/source/$prog"
printf 'new version' >> "$WORK/source/$prog"
printf 'new language\r\n' > "$WORK/source/kestrun.lng"
