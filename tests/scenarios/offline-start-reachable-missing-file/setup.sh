# The share is there, but the program file is missing from it: a failure, as without the option.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
rm -f "$WORK/source/$prog"
