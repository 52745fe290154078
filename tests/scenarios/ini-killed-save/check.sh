left=$(find "$APP" -maxdepth 1 -name '.big.ini.kestrun-*')
[ -z "$left" ] || { echo "left-over temporary files: $left" >&2; exit 1; }
cmp -s "$APP/big.ini" "$WORK/new.ini" || { echo "the change was not made" >&2; exit 1; }
