. "$(dirname "$0")/../lib.sh"
publish_release || exit 1
start_run update.ini first
wait_for_run first || exit 1
# Within the same minute the administrator corrects the script on the share: same size, and a
# time the one-minute test cannot tell from the installed one.
script="$WORK/source/update.ini"
touch -r "$script" "$WORK/time"
sed -i 's/a\.dll/b.dll/' "$script"
touch -d "@$(( $(stat -c %Y "$WORK/time") + 20 ))" "$script"
publish_release || exit 1
