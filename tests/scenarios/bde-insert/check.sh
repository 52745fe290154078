# The existing DBDEMOS keeps its parameters; NEW is added and saved.
cd "$WORK/app"
expected='DBDEMOS=STANDARD;PATH:C:\DATA
Shop=PARADOX;PATH:D:\SHOP
NEW=DBASE;PATH:C:\NEW'
actual=$(sed -n '/^\[Aliases\]$/,$p' bdestandin.cfg | tail -n +2)
if [ "$actual" != "$expected" ]; then
  printf 'aliases in the configuration:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
[ ! -e bdestandin.cfg.tmp ] || { echo "the save left its temporary file" >&2; exit 1; }
