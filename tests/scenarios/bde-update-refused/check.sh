. "$(dirname "$0")/../lib.sh"
# The mistyped driver type is refused before Shop is deleted: the saved configuration still
# holds Shop as it was, and the run stopped before DBDEMOS.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP'
expect_aliases "$expected" || exit 1
