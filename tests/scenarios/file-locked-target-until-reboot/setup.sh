# The program and the script are up to date in the source folder, so the self-check passes.
cd "$WORK"
for f in app/kestrun app/kestrun.exe app/update.ini; do
  if [ -e "$f" ]; then cp -p "$f" source/; fi
done

# Another program holds app/app.dll under an exclusive lock for the whole run; check.sh ends it.
( exec 9<app/app.dll; flock -x 9; exec sleep 120 ) >/dev/null 2>&1 &
echo $! > lock.pid
for i in $(seq 200); do
  if ! flock -n -x app/app.dll true; then exit 0; fi
  sleep 0.05
done
echo "the lock was not taken" >&2
exit 1
