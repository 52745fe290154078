mkdir -p "$WORK/status"
