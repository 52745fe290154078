. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
make_key publisher || exit 1
trust_keys "$APP/update.ini" publisher
cp -p "$APP/update.ini" "$WORK/source/update.ini"
make_key stranger || exit 1
publish_release /sign:../keys/stranger.key || exit 1
