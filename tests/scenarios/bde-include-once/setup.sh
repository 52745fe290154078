# The program and the script are up to date in the source folder, so the self-check passes; the
# included script is fetched from there.
cd "$WORK"
for f in app/kestrun app/kestrun.exe app/update.ini; do
  if [ -e "$f" ]; then cp -p "$f" source/; fi
done
