left=$(find "$APP" -maxdepth 1 -name '.kestrun-*')
[ -z "$left" ] || { echo "left-over temporary files: $left" >&2; exit 1; }
