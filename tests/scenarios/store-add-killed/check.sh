. "$(dirname "$0")/../lib.sh"
store="$WORK/store"
fail() { echo "$*" >&2; exit 1; }
# Every release whose manifest is there is whole: its manifest ends with its end line and every
# file it names is stored with those bytes.
check_whole() {
  local manifest
  for manifest in "$store"/releases/*/kestrun.manifest; do
    [ -e "$manifest" ] || continue
    tail -n 1 "$manifest" | grep -q '^end ' || fail "$manifest is cut short"
    grep '^file ' "$manifest" | cut -d' ' -f2 | while read -r hash; do
      echo "$hash  $store/content/${hash:0:2}/$hash"
    done | sha256sum --quiet -c - >/dev/null 2>&1 || fail "$manifest names a file that is not stored whole"
  done
}
# A release of 400 files of 256 KiB each, all new to the store, killed once it has stored 1,
# 100, 250 and 400 of them (the store holds 3 files of release 1): in the middle of the copies,
# and about the moment its manifest is written.
make_release rel2
for i in $(seq 400); do head -c 262144 /dev/urandom > "$WORK/rel2/f$i.dat"; done
stored() { find "$store/content" -type f -not -name '.*' | wc -l; }
for target in 4 103 253 403; do
  (cd "$WORK" && exec "$APP/kestrun" /store:store /add:rel2 </dev/null >/dev/null 2>&1) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null && [ "$(stored)" -lt "$target" ]; do sleep 0.02; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check_whole
  # Before or after: release 2 is either missing or whole (checked above), never listed half.
  [ -e "$store/releases/2/kestrun.manifest" ] && break
  [ -z "$(ls "$store/releases" | grep -vx '[12]')" ] || fail "a killed /add left $(ls "$store/releases")"
done
# The next /add after a kill finishes the job: release 2 if the kills left none, else 3.
run_store /store:store /add:rel2 || { cat "$WORK/store.out" >&2; fail "the /add after the kills failed"; }
grep -qx '=> Added release [23]: 403 files, [0-9]* bytes, [0-9]* new.' "$WORK/store.out" ||
  fail "unexpected: $(tail -n 1 "$WORK/store.out")"
check_whole
# A prune sweeps what the killed copies left under temporary names.
run_store /store:store /prune:5 || fail "the prune failed: $(cat "$WORK/store.out")"
[ -z "$(find "$store" -name '.*kestrun-*')" ] || fail "temporary files are left: $(find "$store" -name '.*kestrun-*')"
exit 0
