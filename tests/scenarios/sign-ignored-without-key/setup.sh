. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
# A script without PublisherKey ignores the signature, here one by a key it does not know.
make_key stranger || exit 1
publish_release /sign:../keys/stranger.key || exit 1
