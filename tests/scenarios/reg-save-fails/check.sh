. "$(dirname "$0")/../lib.sh"
values=$(registry_values 'HKEY_CURRENT_USER\Software\KsSave')
[ "$values" = '"Value"="old"' ] || { echo "the registry file holds:"$'\n'"$values" >&2; exit 1; }
