cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
