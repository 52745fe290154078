# Only the listed value left Del; Leaf is gone; Parent kept its Child; Never was not reached.
if [ "$PLATFORM" = host ]; then
  values() {  # the value lines of a key in the stand-in's registry file
    python3 - "$KESTRUN_ROOT/registry.reg" "$1" <<'PY'
import sys
text = open(sys.argv[1], encoding="latin-1").read().replace("\r\n", "\n")
on = found = False
for line in text.split("\n"):
    if line.startswith("["):
        on = line == "[" + sys.argv[2] + "]"
        found = found or on
    elif on and line:
        print(line)
sys.exit(0 if found else 1)
PY
  }
  stays='"Stays"="y"'
else
  values() {  # reg query's lines for a key, blanks squeezed
    "$WINE" reg query "$1" 2>/dev/null | tr -d '\r' | grep '^    ' | sed -E 's/^ +//; s/ {2,}/ /g'
    [ "${PIPESTATUS[0]}" = 0 ]
  }
  stays='Stays REG_SZ y'
fi
key='HKEY_CURRENT_USER\Software\KsReg'
del=$(values "$key\\Del") || { echo "key Del is gone" >&2; exit 1; }
[ "$del" = "$stays" ] || { echo "Del holds:"$'\n'"$del" >&2; exit 1; }
! values "$key\\Leaf" >/dev/null || { echo "key Leaf was not deleted" >&2; exit 1; }
values "$key\\Parent\\Child" >/dev/null || { echo "key Parent\\Child is gone" >&2; exit 1; }
values "$key\\Never" >/dev/null || { echo "key Never is gone" >&2; exit 1; }
exit 0
