# The log's footer says that the run started offline.
tail -n 1 "$APP/run.log" | tr -d '\r' | grep -qx '=== exit code 2 | 0 changed | 0 failed | offline' \
  || { echo "footer: $(tail -n 1 "$APP/run.log")" >&2; exit 1; }
