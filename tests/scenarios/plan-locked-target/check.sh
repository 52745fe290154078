. "$(dirname "$0")/../lib.sh"
release_lock
if [ -e "$WORK/app/_app.dll" ]; then echo "a staged copy was made without until_reboot" >&2; exit 1; fi
exit 0
