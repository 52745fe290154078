. "$(dirname "$0")/../lib.sh"
# NEW was saved on the way to the error report; Shop, whose parameters could not be decoded,
# was not deleted.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
NEW=STANDARD;PATH:C:\NEW'
expect_aliases "$expected" || exit 1
