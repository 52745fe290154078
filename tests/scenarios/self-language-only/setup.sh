# Only the language file is out of date; an earlier run left a read-only underscore copy of the
# program behind.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
printf 'left over' > "$APP/_$prog"
chmod a-w "$APP/_$prog"
