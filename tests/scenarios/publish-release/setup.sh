# A hidden file on the share is never installed, so it is not published either.
printf 'hidden' > "$WORK/source/.hidden"
touch -d '2020-05-01 10:00:00.1234567' "$WORK/source/one.dll"
