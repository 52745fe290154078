# A plan logs too (the log is the administrator's record, not a change of the installation); its
# footer says it was a plan and counts the planned changes.
tail -n 1 "$APP/run.log" | tr -d '\r' | grep -qx '=== exit code 3 | 1 changed | 0 failed | plan' \
  || { echo "--- run.log"; cat "$APP/run.log"; exit 1; } >&2
grep -q 'Nothing was changed' "$APP/run.log" || { echo "the plan's closing line is not in the log" >&2; exit 1; }
