cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
touch -d '2020-01-01 00:00' "$WORK/app/app.dll"
