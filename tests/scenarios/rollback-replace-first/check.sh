# The first change in the folder replaces a file: the version kept aside survives the copy into the same folder, and the roll-back restores it.
# Nothing kept aside is left behind.
if ls -A "$WORK/app" | grep -q kestrun-; then echo "a kept version is left" >&2; exit 1; fi
exit 0
