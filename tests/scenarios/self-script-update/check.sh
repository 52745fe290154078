cmp -s "$WORK/app/update.ini" "$WORK/source/update.ini" || { echo "script not replaced" >&2; exit 1; }
[ ! -e "$WORK/app/from-old-script" ] || { echo "the old script ran" >&2; exit 1; }
