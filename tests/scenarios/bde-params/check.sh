. "$(dirname "$0")/../lib.sh"
# Params split at the first ";" only: no ";" and a leading ";" give the standard driver, later
# ";" stay in the parameter list; escapes and constants are resolved first.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
NoSemi=STANDARD;PATH:C:\DATA\A
Lead=STANDARD;PATH:C:\B
Many=PARADOX;PATH:C:\C;LANGDRIVER:x;;
Escaped=DBASE;PATH:C:\D;OPEN MODE:READ ONLY'
expect_aliases "$expected" || exit 1
