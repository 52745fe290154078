. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
make_key publisher || exit 1
trust_keys "$APP/update.ini" publisher
cp -p "$APP/update.ini" "$WORK/source/update.ini"
publish_release /sign:../keys/publisher.key || exit 1
# The file is changed on the share under the valid signature, its size and time kept.
touch -r "$WORK/source/one.dll" "$WORK/stamp"
printf 'bad one' > "$WORK/source/one.dll"
touch -r "$WORK/stamp" "$WORK/source/one.dll"
