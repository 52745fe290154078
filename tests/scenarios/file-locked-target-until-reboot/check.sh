. "$(dirname "$0")/../lib.sh"
# The staged copy waits beside the target, and the stand-in registry holds the two delayed
# operations in order: the deletion of the target, then the rename of the staged copy to it.
release_lock
cd "$WORK"
[ "$(cat app/_app.dll)" = "new version" ] || { echo "no staged copy app/_app.dll" >&2; exit 1; }
python3 - "$KESTRUN_ROOT/registry.reg" "$WORK/app" <<'PY'
import sys
text = open(sys.argv[1], encoding="latin-1").read().replace("\\\n", "")
line = next((l for l in text.splitlines() if l.startswith('"PendingFileRenameOperations"=hex(7):')), None)
if line is None:
    sys.exit("no PendingFileRenameOperations in the registry")
data = bytes(int(b, 16) for b in line.split(":", 1)[1].replace(" ", "").split(","))
app = sys.argv[2]
expected = ["\\??\\" + app + "/app.dll", "", "\\??\\" + app + "/_app.dll", "\\??\\" + app + "/app.dll"]
actual = data.decode("latin-1").split("\0")
if actual != expected + ["", ""]:
    sys.exit("pending operations %r, expected %r" % (actual, expected))
PY
