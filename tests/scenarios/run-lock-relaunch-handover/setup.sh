. "$(dirname "$0")/../lib.sh"
# The source holds a newer program file: the run starts the underscore copy, which must hold the
# folder's run lock from its start to its end. Once the copy works through its items, a run that
# may not wait is started beside it and has to be turned away.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
cp -p "$WORK/app/update.ini" "$WORK/app/probe.ini" "$WORK/source/"
cp -p "$WORK/app/$prog" "$WORK/source/$prog"
printf 'new version' >> "$WORK/source/$prog"
( wait_for_folder "$APP/started" && start_run probe.ini probe ) >/dev/null 2>&1 &
