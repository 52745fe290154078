. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
make_key publisher || exit 1
trust_keys "$APP/update.ini" publisher
cp -p "$APP/update.ini" "$WORK/source/update.ini"
# No manifest at all: a folder that is no release is not signed either.
