. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
make_key old || exit 1
make_key new || exit 1
# The workstation trusts the old key; the release's script brings the new one (and keeps the old
# one as PublisherKey2 for the releases still signed with it), signed with the old key.
trust_keys "$APP/update.ini" old
trust_keys "$WORK/source/update.ini" new old
touch -d '2030-01-01' "$WORK/source/update.ini"
publish_release /sign:../keys/old.key || exit 1
