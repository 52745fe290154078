# Every path of the script differs from the disk only in case: the entries on disk were used and
# no second spelling was made.
fail() { echo "$1" >&2; exit 1; }
cd "$APP"
for second in SUB CFG.INI T1.TXT RAN.TXT; do [ ! -e "$second" ] || fail "a second entry $second was made"; done
[ -d sub/NEW ] || fail "the new folder is missing"
[ -d FROM-INCLUDE ] || fail "the included script did not run"
[ -d PC-DIR ] || fail "the computer's section did not run"
[ ! -e sub/x.bak ] || fail "sub/x.bak was not deleted"
[ ! -e sub/empty ] || fail "sub/empty was not removed"
[ "$(ls sub | tr '\n' ' ')" = "NEW b.txt c.txt d.dat " ] || fail "sub holds: $(ls sub)"
if [ "$PLATFORM" = host ]; then
  for _ in $(seq 1 100); do [ -s ran.txt ] && break; sleep 0.05; done
  [ -s ran.txt ] || fail "the Run program was not started"
fi
