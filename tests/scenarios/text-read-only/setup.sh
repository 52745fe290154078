# The text file is read-only: it opens for reading, but not for adding a line.
chmod a-w "$WORK/app/ro.txt"
