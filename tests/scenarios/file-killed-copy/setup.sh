. "$(dirname "$0")/../lib.sh"
# A run is killed while it copies big.bin: on the Linux build the source is a pipe that delivers
# a megabyte and then nothing; under Wine a large sparse file. The installed file must stay as it
# was (or, should the copy have ended first, be the new one), never partial; the run of the
# scenario then removes the temporary file the killed run left.
touch -d '2001-01-01' "$APP/big.bin"
cp -p "$APP/update.ini" "$WORK/source/"
if [ "$PLATFORM" = host ]; then
  mkfifo "$WORK/source/big.bin"
  ( exec 7>"$WORK/source/big.bin"; head -c 1048576 /dev/zero >&7; exec sleep 60 ) >/dev/null 2>&1 &
  echo $! >"$WORK/writer.pid"
else
  truncate -s 8G "$WORK/source/big.bin"
fi
start_run update.ini killed
temp=
for _ in $(seq 600); do
  temp=$(find "$APP" -maxdepth 1 -name '.kestrun-*' -size +0 | head -n 1)
  [ -n "$temp" ] && break
  sleep 0.05
done
pkill -KILL -P "$(cat "$WORK/killed.pid")" 2>/dev/null
kill -KILL "$(cat "$WORK/killed.pid")" 2>/dev/null
[ -f "$WORK/writer.pid" ] && kill "$(cat "$WORK/writer.pid")" 2>/dev/null
for _ in $(seq 600); do [ -e "$WORK/killed.exit" ] && break; sleep 0.1; done
[ -n "$temp" ] || { echo "the copy's temporary file did not appear" >&2; exit 1; }
size=$(stat -c %s "$APP/big.bin")
[ "$(cat "$APP/big.bin")" = old ] || [ "$size" = "$(stat -L -c %s "$WORK/source/big.bin")" ] ||
  { echo "the installed file is partial: $size bytes" >&2; exit 1; }
# The source becomes a plain new version for the run of the scenario.
rm -f "$WORK/source/big.bin"
printf 'new' > "$WORK/source/big.bin"
