. "$(dirname "$0")/../lib.sh"
# The aliases of the included script and of the update script are both saved, once.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
FromInclude=PARADOX;PATH:C:\INC
FromMain=STANDARD;PATH:C:\MAIN'
expect_aliases "$expected" || exit 1
