touch -d '2020-01-01 00:00' "$WORK/app/update.ini"
