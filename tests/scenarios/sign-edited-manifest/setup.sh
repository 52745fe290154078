. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
cp -p "$APP"/test* "$WORK/source/"
[ -e "$WORK/source/test" ] || cp -p "$APP/test.exe" "$WORK/source/test"
publish_release /sign:../keys/publisher.key || exit 1
# The manifest is edited and sealed again, as whoever can write to the share can do: it is well
# formed, but no longer what the publisher signed.
python3 - "$WORK/source/kestrun.manifest" <<'PY'
import hashlib, sys
lines = open(sys.argv[1], "rb").read().split(b"\n")[:-2]
lines[3] = b"computer MALLORY"
body = b"\n".join(lines) + b"\n"
count = sum(1 for line in lines if line.startswith(b"file "))
open(sys.argv[1], "wb").write(body + b"end %d %s\n" % (count, hashlib.sha256(body).hexdigest().encode()))
PY
