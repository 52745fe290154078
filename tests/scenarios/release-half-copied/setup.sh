. "$(dirname "$0")/../lib.sh"
# Release 2 is published; then a new copy of one.dll begins on the share: the file is cut short
# and newer than the installed one, which a run without the manifest would install.
touch -d '2001-01-01' "$APP/one.dll"
touch -d '2002-01-01' "$WORK/source/one.dll"
publish_release || exit 1
printf 'new' > "$WORK/source/one.dll"
