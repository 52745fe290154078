. "$(dirname "$0")/../lib.sh"
# The script names the publisher's key; the administrator forgets /sign.
trust_publisher || exit 1
