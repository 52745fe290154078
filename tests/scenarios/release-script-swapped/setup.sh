. "$(dirname "$0")/../lib.sh"
# The release brings a new script. Then the script on the share is swapped for one of the same
# size and time that names another source folder: not a line of it may be read, nor that folder
# looked at, before the run has found that it is not the published script.
touch -d '2001-01-01' "$APP/update.ini" "$APP/one.dll"
touch -d '2002-01-01' "$WORK/source/update.ini" "$WORK/source/one.dll"
publish_release || exit 1
script="$WORK/source/update.ini"
touch -r "$script" "$WORK/stamp"
sed -i 's/\\source/\\stolen/' "$script"
touch -r "$WORK/stamp" "$script"
