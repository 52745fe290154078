. "$(dirname "$0")/../lib.sh"
# The installed script now trusts the new key, and a release signed with it installs.
grep -q "^PublisherKey=$(tr -d '\r\n' <"$WORK/keys/new.pub")" "$APP/update.ini" || { cat "$APP/update.ini" >&2; exit 1; }
printf 'newer one' > "$WORK/source/one.dll"
touch -d '2031-01-01' "$WORK/source/one.dll"
publish_release /sign:../keys/new.key || exit 1
code=$(run_again)
[ "$code" = 0 ] && [ "$(cat "$APP/one.dll")" = "newer one" ] || { echo "exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
# A key that neither script named is refused.
make_key stranger || exit 1
publish_release /sign:../keys/stranger.key /force || exit 1
code=$(run_again)
[ "$code" = 2 ] || { echo "stranger: exit $code" >&2; cat "$WORK/run.out" >&2; exit 1; }
