. "$(dirname "$0")/../lib.sh"
# Only the listed value left Del; Leaf is gone; Parent kept its Child; Never was not reached.
if [ "$PLATFORM" = host ]; then
  stays='"Stays"="y"'
else
  stays='Stays REG_SZ y'
fi
key='HKEY_CURRENT_USER\Software\KsReg'
del=$(registry_values "$key\\Del") || { echo "key Del is gone" >&2; exit 1; }
[ "$del" = "$stays" ] || { echo "Del holds:"$'\n'"$del" >&2; exit 1; }
! registry_values "$key\\Leaf" >/dev/null || { echo "key Leaf was not deleted" >&2; exit 1; }
registry_values "$key\\Parent\\Child" >/dev/null || { echo "key Parent\\Child is gone" >&2; exit 1; }
registry_values "$key\\Never" >/dev/null || { echo "key Never is gone" >&2; exit 1; }
exit 0
