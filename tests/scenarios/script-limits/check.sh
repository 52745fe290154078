result=$(tr -d '\r' < "$APP/result.ini")
fail() { echo "$1"; echo "$result"; exit 1; } >&2
long=$(printf 'v%.0s' $(seq 1 259))
echo "$result" | grep -qx "long=$long" || fail "a long value is not cut to 259 characters"
echo "$result" | grep -qx 'late=%late%' || fail "a constant past 32,767 bytes was seen"
echo "$result" | grep -qx 'first=one' || fail "the first of two keys did not win"
[ ! -e "$APP/from-the-second-section" ] || fail "a duplicate section was read"
