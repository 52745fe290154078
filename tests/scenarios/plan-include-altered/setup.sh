. "$(dirname "$0")/../lib.sh"
# The release brings an include; then the include on the share is altered, its size and time
# kept. A plan refuses it as the run does, and plans nothing it names.
cp -p "$APP/update.ini" "$WORK/source/update.ini"
publish_release || exit 1
include="$WORK/source/inc.ini"
touch -r "$include" "$WORK/stamp"
sed -i 's/made/PWND/' "$include"
touch -r "$WORK/stamp" "$include"
