. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
# No manifest at all: a folder that is no release is not signed either.
