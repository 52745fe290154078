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
# A release of 400 files of 256 KiB each, all new to the store, killed at growing moments.
make_release rel2
for i in $(seq 400); do head -c 262144 /dev/urandom > "$WORK/rel2/f$i.dat"; done
for delay in 0.05 0.1 0.2 0.3 0.5 0.8 1.2; do
  (cd "$WORK" && exec "$APP/kestrun" /store:store /add:rel2 </dev/null >/dev/null 2>&1) &
  pid=$!
  sleep "$delay"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check_whole
  # Before or after: release 2 is either missing or whole (checked above), never listed half.
  if [ -e "$store/releases/2/kestrun.manifest" ]; then break; fi
  [ -z "$(ls "$store/releases" | grep -vx '[12]')" ] || fail "a killed /add left $(ls "$store/releases")"
done
# The next /add after a kill finishes the job: release 2 if the kills left none, else 3.
run_store /store:store /add:rel2 || { cat "$WORK/store.out" >&2; fail "the /add after the kills failed"; }
grep -qx '=> Added release [23]: 403 files, [0-9]* bytes, [0-9]* new.' "$WORK/store.out" ||
  fail "unexpected: $(tail -n 1 "$WORK/store.out")"
check_whole
exit 0
