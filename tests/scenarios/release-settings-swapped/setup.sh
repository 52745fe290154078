. "$(dirname "$0")/../lib.sh"
# The release brings a new settings file. Then the settings file on the share is swapped for one
# of the same size and time whose constant names another source folder: its constants are not
# loaded, nor that folder looked at, before the run has found that it is not the published file.
cp -p "$APP/update.ini" "$WORK/source/update.ini"
touch -d '2001-01-01' "$APP/settings.ini" "$APP/one.dll"
touch -d '2002-01-01' "$WORK/source/settings.ini" "$WORK/source/one.dll"
publish_release || exit 1
settings="$WORK/source/settings.ini"
touch -r "$settings" "$WORK/stamp"
sed -i 's/\\source/\\stolen/' "$settings"
touch -r "$WORK/stamp" "$settings"
