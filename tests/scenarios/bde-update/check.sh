. "$(dirname "$0")/../lib.sh"
# Both aliases were replaced (deleted and added anew, so they come last), also DBDEMOS with its
# unchanged parameters.
cd "$WORK/app"
expected='Shop=DBASE;PATH:E:\SHOP2
DBDEMOS=STANDARD;PATH:C:\DATA'
expect_aliases "$expected" || exit 1
