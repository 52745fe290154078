# Both aliases were replaced (deleted and added anew, so they come last), also DBDEMOS with its
# unchanged parameters.
cd "$WORK/app"
expected='Shop=DBASE;PATH:E:\SHOP2
DBDEMOS=STANDARD;PATH:C:\DATA'
actual=$(sed -n '/^\[Aliases\]$/,$p' bdestandin.cfg | tail -n +2)
if [ "$actual" != "$expected" ]; then
  printf 'aliases in the configuration:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
[ ! -e bdestandin.cfg.tmp ] || { echo "the save left its temporary file" >&2; exit 1; }
