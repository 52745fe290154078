. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
# A signed release, then one published over it without /sign (forced past the warning): the old
# signature goes too.
publish_release /sign:../keys/publisher.key || exit 1
publish_release /force || exit 1
