# Six more runs in six program folders end at the same moment and append to the one log the
# first run wrote to: every entry is whole, none mixed with another.
prog=kestrun; [ "$PLATFORM" = wine ] && prog=kestrun.exe
pids=()
for n in 1 2 3 4 5 6; do
  mkdir -p "$WORK/app$n"
  cp -p "$APP/$prog" "$APP/update.ini" "$WORK/app$n/"
done
for n in 1 2 3 4 5 6; do
  if [ "$PLATFORM" = wine ]; then
    (cd "$WORK/app$n" && exec "$WINE" "$WORK/app$n/$prog" update.ini) >/dev/null 2>&1 </dev/null &
  else
    (cd "$WORK/app$n" && exec "$WORK/app$n/$prog" update.ini) >/dev/null 2>&1 </dev/null &
  fi
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || { echo "a run failed" >&2; exit 1; }; done
python3 - "$WORK/shared.log" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read().replace("\r\n", "\n")
lines = text.split("\n")
assert lines[-1] == "", "the log does not end with a line end"
lines.pop()
entries, current = [], None
for line in lines:
    if line.startswith("=== ") and " | script " in line:
        assert current is None, "an entry began inside another: %r" % line
        current = [line]
    elif line.startswith("=== exit code"):
        assert current is not None, "a footer outside an entry"
        current.append(line)
        entries.append(current)
        current = None
    else:
        assert current is not None, "a line outside an entry: %r" % line
        current.append(line)
assert current is None, "the last entry has no footer"
assert len(entries) == 7, "%d entries, expected 7" % len(entries)
folders = set()
for entry in entries:
    folder = re.search(r"\| script (.*)update\.ini$", entry[0]).group(1)
    folders.add(folder)
    # Each label is past column 45: its marker stands on the next line.
    at = [k for k, l in enumerate(entry) if "->" in l]
    assert len(at) == 150, "%s: %d item lines" % (folder, len(at))
    for i, k in enumerate(at, 1):
        want = "    -> %sfolder-with-a-name-long-enough-for-a-big-entry-%d..." % (folder, i)
        assert entry[k] == want, "%s: %r" % (folder, entry[k])
        assert entry[k + 1] == " " * 44 + "[  OK  ]", "%s: %r" % (folder, entry[k + 1])
    assert entry[-1] == "=== exit code 0 | 150 changed | 0 failed", entry[-1]
assert len(folders) == 7, "entries of %d program folders" % len(folders)
PY
