. "$(dirname "$0")/../lib.sh"
# The engine refused the alias in other letter case; the save at the end kept the configuration.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP'
expect_aliases "$expected" || exit 1
