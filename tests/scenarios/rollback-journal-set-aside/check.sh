# The journal is kept, unchanged, under the name the warning gives; the run log and the status
# record name it too.
set -e
fail() { echo "$*" >&2; exit 1; }
kept=$(cd "$APP" && ls kestrun.refused-*.journal) || fail "no journal set aside"
[ "$(echo "$kept" | wc -l)" = 1 ] || fail "more than one: $kept"
echo "$kept" | grep -qx 'kestrun\.refused-[0-9]\{8\}-[0-9]\{6\}\.journal' || fail "its name: $kept"
cmp -s "$APP/$kept" "$WORK/journal.before" || fail "the journal set aside differs"
grep -q "It is kept as $kept; the run goes on." "$APP/run.log" || fail "the run log does not name it"
grep -q "	journal=$kept\$" "$WORK"/status/*.status || fail "status record: $(cat "$WORK"/status/*.status)"
grep -q "	result=changed	" "$WORK"/status/*.status || fail "status record: $(cat "$WORK"/status/*.status)"
