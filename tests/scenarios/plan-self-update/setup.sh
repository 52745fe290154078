# The source holds a newer program file: the installed one with a few bytes added (a program
# with trailing data still runs). The language file is up to date.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
cp -p "$WORK/app/kestrun.lng" "$WORK/source/kestrun.lng"
cp -p "$WORK/app/$prog" "$WORK/source/$prog"
printf 'new version' >> "$WORK/source/$prog"
