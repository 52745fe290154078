# The share has gone.
rm -rf "$WORK/source"
