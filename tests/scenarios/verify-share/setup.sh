. "$(dirname "$0")/../lib.sh"
publish_release || exit 1
# After publishing, one.dll changes on the share under its size and time, and two.dll goes.
touch -r "$WORK/source/one.dll" "$WORK/time"
printf 'lib ONE' > "$WORK/source/one.dll"
touch -r "$WORK/time" "$WORK/source/one.dll"
rm "$WORK/source/two.dll"
