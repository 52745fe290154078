# The look-ups and the settings file's value reached the written ini file.
result=$(tr -d '\r' < "$APP/result.ini")
fail() { echo "$1"; echo "$result"; exit 1; } >&2
echo "$result" | grep -qx 'fromini=\[found\]' || fail "ini look-up"
echo "$result" | grep -qx 'who=settings' || fail "settings file did not override the script constant"
# The default of a missing key: a reference that the later substitution expands.
if [ "$PLATFORM" = host ]; then windir="$KESTRUN_ROOT/windows"; else windir='C:\windows'; fi
echo "$result" | grep -qixF "nokey=$windir" || fail "registry default (expected $windir)"
if [ "$PLATFORM" = host ]; then
  pf=$(grep -a '"ProgramFilesDir"' "$KESTRUN_ROOT/registry.reg" | sed -E 's/.*="(.*)"\r?$/\1/')
  echo "$result" | grep -qxF "pf=$pf" || fail "registry look-up (expected $pf)"
else
  echo "$result" | grep -qx 'pf=C:\\Program Files' || fail "registry look-up"
fi
[ ! -e "$APP/pc-dir" ] || fail "the computer's Delete section did not run"
