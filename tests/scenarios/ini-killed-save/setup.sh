. "$(dirname "$0")/../lib.sh"
# A run is killed while it saves a large ini file: the file must be the old one or the new one,
# never partial; the run of the scenario then removes the temporary file the killed run left and
# makes the change. (Under Wine the system's profile functions write the file, so Linux only.)
{
  printf '[Main]\r\nVersion=1\r\n[Padding]\r\n'
  seq -f 'Line%.0f=0123456789012345678901234567890123456789012345678901234567890123456789' 1 400000 |
    sed 's/$/\r/'
} >"$APP/big.ini"
cp "$APP/big.ini" "$WORK/old.ini"
sed '2s/Version=1/Version=2/' "$WORK/old.ini" >"$WORK/new.ini"
cp -p "$APP/update.ini" "$WORK/source/"
start_run update.ini killed
temp=
for _ in $(seq 1200); do
  temp=$(find "$APP" -maxdepth 1 -name '.big.ini.kestrun-*' -size +0 | head -n 1)
  [ -n "$temp" ] && break
  [ -e "$WORK/killed.exit" ] && break
  sleep 0.01
done
kill -KILL "$(cat "$WORK/killed.pid")" 2>/dev/null
echo "$temp" >"$WORK/killed-during"
for _ in $(seq 600); do [ -e "$WORK/killed.exit" ] && break; sleep 0.1; done
cmp -s "$APP/big.ini" "$WORK/old.ini" || cmp -s "$APP/big.ini" "$WORK/new.ini" ||
  { echo "the ini file is partial: $(stat -c %s "$APP/big.ini") bytes" >&2; exit 1; }
# The run of the scenario starts from the old file, so that its change is made and reported.
cp "$WORK/old.ini" "$APP/big.ini"
