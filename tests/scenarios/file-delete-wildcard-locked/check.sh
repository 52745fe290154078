. "$(dirname "$0")/../lib.sh"
release_lock
