. "$(dirname "$0")/../lib.sh"
fail() { echo "$*" >&2; cat "$WORK/store.out" >&2; exit 1; }
# Exit 2 and nothing added: a script with errors, a folder
# that is neither a store nor empty. The store made by the good /add keeps exactly release 1.
make_release good
run_store /store:store /add:good || fail "the complete release was refused"
snapshot() { (cd "$WORK/store" && find . -type f | sort | xargs sha256sum); }
before=$(snapshot)
make_release bad
printf '[Updte]\r\n' >> "$WORK/bad/update.ini"
run_store /store:store /add:bad; code=$?
[ "$code" = 2 ] || fail "a script with errors: exit code $code"
grep -qx '=> The release.s script .* has errors. Nothing was added.' "$WORK/store.out" || fail "no refusal"
mkdir -p "$WORK/other" && echo x > "$WORK/other/file"
run_store /store:other /add:good; code=$?
[ "$code" = 2 ] || fail "a folder of other files: exit code $code"
grep -qx '=> The folder other. is neither a release store nor empty. Nothing was added.' "$WORK/store.out" ||
  fail "no refusal of the other folder"
[ "$(ls "$WORK/other")" = file ] || fail "the other folder was written to"
[ "$(snapshot)" = "$before" ] || fail "a refused /add changed the store"
# The next release is 2: a refusal takes no number.
run_store /store:store /add:good || fail "the second release was refused"
grep -qx '=> Added release 2: 3 files, [0-9]* bytes, 0 new.' "$WORK/store.out" || fail "not release 2"
exit 0
