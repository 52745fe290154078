# Params split at the first ";" only: no ";" and a leading ";" give the standard driver, later
# ";" stay in the parameter list; escapes and constants are resolved first.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
NoSemi=STANDARD;PATH:C:\DATA\A
Lead=STANDARD;PATH:C:\B
Many=PARADOX;PATH:C:\C;LANGDRIVER:x;;
Escaped=DBASE;PATH:C:\D;OPEN MODE:READ ONLY'
actual=$(sed -n '/^\[Aliases\]$/,$p' bdestandin.cfg | tail -n +2)
if [ "$actual" != "$expected" ]; then
  printf 'aliases in the configuration:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
[ ! -e bdestandin.cfg.tmp ] || { echo "the save left its temporary file" >&2; exit 1; }
