. "$(dirname "$0")/../lib.sh"
# DBDEMOS is gone; the missing alias changed nothing.
cd "$WORK/app"
expected='Shop=PARADOX;PATH:D:\SHOP'
expect_aliases "$expected" || exit 1
