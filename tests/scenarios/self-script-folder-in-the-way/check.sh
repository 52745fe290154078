cmp -s "$WORK/app/update.ini" "$WORK/source/update.ini" && { echo "script replaced" >&2; exit 1; }
exit 0
