. "$(dirname "$0")/../lib.sh"
make_release rel1
