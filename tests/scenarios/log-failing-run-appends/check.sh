# The failing run appended its entry: a header, the report exactly as the redirected output
# shows it, and a footer with the exit code and the items changed and failed.
log="$APP/run.log"
fail() { echo "$*" >&2; echo "--- run.log" >&2; cat "$log" >&2; exit 1; }
[ -f "$log" ] || fail "no run log"
[ "$(head -n 1 "$log")" = $'earlier entry\r' ] || fail "the earlier entry changed"
header=$(sed -n 2p "$log" | tr -d '\r')
echo "$header" | grep -Eq '^=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{2}:[0-9]{2} \| computer [^|]+ \| user [^|]+ \| Kestrun [0-9.]+ \| script .*update\.ini$' \
  || fail "header: $header"
lines=$(wc -l < "$log")
tail -n 1 "$log" | tr -d '\r' | grep -qx '=== exit code 2 | 1 changed | 1 failed' || fail "footer"
# Between header and footer: the output itself, byte for byte.
sed -n "3,$((lines - 1))p" "$log" > "$WORK/logged-report.txt"
cmp -s "$WORK/logged-report.txt" "$OUTPUT" || fail "the logged report differs from the output"
# Windows line ends on Windows, as the redirected output has them.
if [ "$PLATFORM" = wine ]; then
  [ "$(grep -c $'\r$' "$log")" = "$lines" ] || fail "not every line ends in CR LF"
fi
exit 0
