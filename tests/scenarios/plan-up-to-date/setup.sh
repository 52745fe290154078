cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
printf 'a' > "$WORK/source/a.txt"
cp -p "$WORK/source/a.txt" "$WORK/app/a.txt"
