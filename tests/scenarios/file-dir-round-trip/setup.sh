# The program and the script are up to date in the source folder, so the self-check passes.
cd "$WORK"
for f in app/kestrun app/kestrun.exe app/update.ini; do
  if [ -e "$f" ]; then cp -p "$f" source/; fi
done
