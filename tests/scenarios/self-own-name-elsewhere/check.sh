. "$(dirname "$0")/../lib.sh"
exe=; [ "$PLATFORM" = wine ] && exe=.exe
cmp -s "$APP/kestrun$exe" "$APP/sub/kestrun$exe" || { echo "sub/kestrun$exe was not copied" >&2; exit 1; }
[ ! -e "$APP/_kestrun$exe" ] || { echo "an underscore copy was made" >&2; exit 1; }
