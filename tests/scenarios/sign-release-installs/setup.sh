. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
publish_release /sign:../keys/publisher.key || exit 1
