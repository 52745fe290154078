. "$(dirname "$0")/../lib.sh"
store="$WORK/store"
fail() { echo "$*" >&2; cat "$WORK/store.out" >&2; exit 1; }
# Runs a store command that must succeed and print the line $1 (a grep pattern of a whole line).
expect() {
  local line=$1
  shift
  run_store "$@" || fail "exit code $? from $*"
  grep -qx -- "$line" "$WORK/store.out" || fail "no line '$line' from $*"
}
content_files() { find "$store/content" -type f | wc -l; }

# The content is stored once per file by its hash; the release's manifest names them.
hash=$(printf 'lib one' | sha256sum | cut -d' ' -f1)
cmp -s "$store/content/${hash:0:2}/$hash" "$WORK/rel1/one.dll" || fail "one.dll is not stored by its hash"
grep -q " one.dll$" "$store/releases/1/kestrun.manifest" || fail "release 1 has no manifest"
[ "$(content_files)" = 4 ] || fail "$(content_files) stored files after the first release"

# A second release that differs in one file stores that file only.
make_release rel2
printf 'lib two' > "$WORK/rel2/one.dll"
expect '=> Added release 2: 4 files, [0-9]* bytes, 1 new.' /store:store /add:rel2
[ "$(content_files)" = 5 ] || fail "$(content_files) stored files after the second release"

# Added releases are offered to nobody: the channel comes with the first rollout, to everyone.
run_store /store:store /who:PC042 && fail "/who answered before any rollout"
expect '=> The channel stable offers release 1 to every workstation (sequence 1, never expires).' \
  /store:store /rollout:1
expect 'PC042 gets release 1' /store:store /who:PC042

# Half the channel: PC043 (slot 26) is in the ring, PC042 (slot 63) outside; widening to 70 %
# takes PC042 in and keeps PC043.
expect '=> The channel stable offers release 2 to 50 % of its workstations and release 1 to the others (sequence 2, never expires).' \
  /store:store /rollout:2:50
expect 'PC043 gets release 2 (in the 50 % ring of release 2)' /store:store /who:pc043
expect 'PC042 gets release 1 (outside the 50 % ring of release 2)' /store:store /who:PC042
expect '=> The channel stable offers release 2 to 70 % of its workstations and release 1 to the others (sequence 3, never expires).' \
  /store:store /rollout:2:70
expect 'PC042 gets release 2 (in the 70 % ring of release 2)' /store:store /who:PC042
expect 'PC043 gets release 2 (in the 70 % ring of release 2)' /store:store /who:PC043

# A smaller ring needs /force; the refusal leaves the channel file as it was.
cp "$store/channels/stable" "$WORK/stable.before"
run_store /store:store /rollout:2:10 && fail "the ring shrank without /force"
grep -qx '=> Release 2 is offered to 70 % already: .* Nothing was changed.' "$WORK/store.out" || fail "no refusal"
cmp -s "$store/channels/stable" "$WORK/stable.before" || fail "the refusal changed the channel file"

# Withdrawn: everyone goes back to release 1, and release 2 cannot be offered again.
expect '=> Release 2 is withdrawn from the channel stable: every workstation goes back to release 1 (sequence 4, never expires).' \
  /store:store /withdraw
expect 'PC043 gets release 1' /store:store /who:PC043
run_store /store:store /rollout:2 && fail "a withdrawn release was offered again"

# The listing names both releases and the channel.
expect 'Channel stable: base 1, sequence 4, never expires, not signed' /store:store
grep -q '^      2  ....-..-.. ..:.. UTC      4 ' "$WORK/store.out" || fail "release 2 is not listed"

# Pruned to the last release: release 1 stays (the channel offers it), release 2 goes with the
# one file only it held.
# An added release changes nothing offered: the channel file stays as it was.
cp "$store/channels/stable" "$WORK/stable.before"
make_release rel3
expect '=> Added release 3: 4 files, [0-9]* bytes, 0 new.' /store:store /add:rel3
cmp -s "$store/channels/stable" "$WORK/stable.before" || fail "/add changed the channel file"
expect '=> Pruned 1 releases and 1 stored files (7 bytes).' /store:store /prune:1
[ -d "$store/releases/1" ] && [ ! -e "$store/releases/2" ] && [ -d "$store/releases/3" ] ||
  fail "the wrong releases were pruned: $(ls "$store/releases")"
[ "$(content_files)" = 4 ] || fail "$(content_files) stored files after the prune"
# Signed again with a new expiry: the next sequence, the key named in the listing.
make_key publisher || exit 1
expect '=> The channel stable is signed again (sequence 5, expires on ....-..-.. ..:.. UTC).' \
  /store:store /renew /sign:keys/publisher.key /expires:7
fingerprint=$(sed -n 's/.*fingerprint \([0-9a-f]*\).*/\1/p' "$WORK/keygen-publisher.out")
expect "Channel stable: base 1, sequence 5, expires on .*, signed by $fingerprint" /store:store
tail -n 3 "$store/channels/stable" | head -n 1 | grep -qx 'kestrun signature 1' || fail "no signature in the channel file"
# Nothing is left of the temporary files the writes used.
[ -z "$(find "$store" -name '.*kestrun-*')" ] || fail "a temporary file is left"
exit 0
