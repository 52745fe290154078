# A failed run leaves its record, with the first error line, in the status folder; the next run
# replaces it with its own and leaves nothing else there.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
run() { if [ "$PLATFORM" = wine ]; then (cd "$APP" && "$WINE" "$APP/$prog" "$@"); else (cd "$APP" && "$APP/$prog" "$@"); fi; }
check() {  # the one record, its field names in order, and the values given as name=value
  python3 - "$WORK/status" "$OUTPUT" "$@" <<'PY'
import os, re, sys
folder, output, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
names = os.listdir(folder)
assert len(names) == 1 and names[0].endswith(".status"), names
text = open(os.path.join(folder, names[0]), encoding="latin-1").read()
assert text.endswith("\n") and text.count("\n") == 1, repr(text)
fields = [f.split("=", 1) for f in text.rstrip("\r\n").split("\t")]
keys = [k for k, _ in fields]
assert keys == ["computer", "user", "script", "started", "ended", "version", "release", "result",
                "exit", "changes", "error", "offered", "folder"], keys
values = dict(fields)
# One record per installation: the computer, the script and a digest of the program folder.
assert re.fullmatch(re.escape(values["computer"]) + r"\.update\.ini\.[0-9a-f]{8}\.status", names[0]), names[0]
assert values["folder"].rstrip("/\\").endswith("app"), values["folder"]
assert values["started"] <= values["ended"], values
for want in wanted:
    key, value = want.split("=", 1)
    if value == "{error line}":
        error = [l for l in open(output, encoding="latin-1").read().replace("\r", "").split("\n")
                 if l.startswith("ERROR: ")][0][len("ERROR: "):]
        value = error
    assert values[key] == value, "%s is %r, expected %r" % (key, values[key], value)
PY
}
check script=update.ini result=failed exit=2 changes=0 release= "error={error line}" || exit 1
printf 'new\r\n' > "$WORK/source/app.txt"
run update.ini /nowait >/dev/null 2>&1 </dev/null || { echo "the second run failed"; exit 1; }
check result=changed exit=0 changes=1 error= || exit 1
