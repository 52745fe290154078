. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
make_key stranger || exit 1
publish_release /sign:../keys/stranger.key /force || exit 1
