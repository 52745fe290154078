# The new script names a source folder in which a folder stands where the script should be.
touch -d '2020-01-01 00:00' "$WORK/app/update.ini"
mkdir -p "$WORK/next/update.ini"
