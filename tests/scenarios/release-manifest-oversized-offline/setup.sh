. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
# The Run program is part of the release, as the release's script check wants it.
cp -p "$APP"/test* "$WORK/source/"
# The check looks for the Run value as written, which names the Windows program without ".exe".
[ -e "$WORK/source/test" ] || cp -p "$APP/test.exe" "$WORK/source/test"
publish_release || exit 1
# The manifest grows to 200 GB of nothing (a sparse file): far over what a release may hold.
truncate -s 200G "$WORK/source/kestrun.manifest"
