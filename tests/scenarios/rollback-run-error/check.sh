# Nothing kept aside is left behind.
if ls -A "$WORK/app" | grep -q kestrun-; then echo "a kept version is left" >&2; exit 1; fi
exit 0
