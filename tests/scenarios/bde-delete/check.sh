# DBDEMOS is gone; the missing alias changed nothing.
cd "$WORK/app"
expected='Shop=PARADOX;PATH:D:\SHOP'
actual=$(sed -n '/^\[Aliases\]$/,$p' bdestandin.cfg | tail -n +2)
if [ "$actual" != "$expected" ]; then
  printf 'aliases in the configuration:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2
  exit 1
fi
[ ! -e bdestandin.cfg.tmp ] || { echo "the save left its temporary file" >&2; exit 1; }
