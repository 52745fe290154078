. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
# The Run program is part of the release, as the release's script check wants it.
cp -p "$APP"/test* "$WORK/source/"
publish_release || exit 1
# A file of the release is taken off the share again.
rm "$WORK/source/two.dll"
