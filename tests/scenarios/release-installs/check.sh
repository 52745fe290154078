# The log's footer carries the release the run installed from.
tail -n 1 "$APP/run.log" | tr -d '\r' | grep -qx '=== exit code 0 | 1 changed | 0 failed | release 1' \
  || { echo "footer: $(tail -n 1 "$APP/run.log")" >&2; exit 1; }
