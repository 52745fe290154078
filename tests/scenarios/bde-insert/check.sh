. "$(dirname "$0")/../lib.sh"
# The existing DBDEMOS keeps its parameters; NEW is added and saved.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
NEW=DBASE;PATH:C:\NEW'
expect_aliases "$expected" || exit 1
