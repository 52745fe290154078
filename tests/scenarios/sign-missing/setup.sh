. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
make_key publisher || exit 1
trust_keys "$APP/update.ini" publisher
cp -p "$APP/update.ini" "$WORK/source/update.ini"
# A signed release, then one published over it without /sign: the old signature goes too.
publish_release /sign:../keys/publisher.key || exit 1
publish_release || exit 1
