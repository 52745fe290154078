# The source folder names a file: it cannot be read as a folder.
printf 'not a folder' > "$WORK/share.txt"
