# The record of a refused run, then of a run that failed while installing: both name the release
# the workstation still runs, the release offered, and why.
. "$(dirname "$0")/../lib.sh"
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
run() { if [ "$PLATFORM" = wine ]; then (cd "$APP" && "$WINE" "$APP/$prog" "$@"); else (cd "$APP" && "$APP/$prog" "$@"); fi; }
check() {
  python3 - "$WORK/status" "$@" <<'PY'
import os, sys
folder, wanted = sys.argv[1], sys.argv[2:]
names = os.listdir(folder)
assert len(names) == 1, names
values = dict(f.split("=", 1) for f in open(os.path.join(folder, names[0]), encoding="latin-1").read().rstrip("\r\n").split("\t"))
for want in wanted:
    key, value = want.split("=", 1)
    if value.startswith("~"):
        assert value[1:] in values[key], "%s is %r, expected to hold %r" % (key, values[key], value[1:])
    else:
        assert values[key] == value, "%s is %r, expected %r" % (key, values[key], value)
PY
}
check release=1 offered=2 result=failed exit=2 \
  "error=~The release on the share is incomplete: " "error=~source" "error=~one.dll differs" || exit 1
# Release 3 is whole, but a folder stands where its new two.dll goes: the run fails on that item.
printf 'v3' > "$WORK/source/one.dll"
printf 'two' > "$WORK/source/two.dll"
touch -d '2004-01-01' "$WORK/source/one.dll" "$WORK/source/two.dll"
mkdir "$APP/two.dll"
publish_release || exit 1
run update.ini /nowait >"$WORK/third.out" 2>&1 </dev/null && { echo "the third run did not fail"; cat "$WORK/third.out"; exit 1; }
check release=1 offered=3 result=failed exit=2 "error=~two.dll" || { cat "$WORK/third.out"; exit 1; }
