. "$(dirname "$0")/../lib.sh"
# The registry_values as the run leaves them: Insert wrote only the missing value, Update rewrote what
# differs (REG_EXPAND_SZ as REG_SZ) and the 300-byte text, and left the equal numbers alone.
if [ "$PLATFORM" = host ]; then
  expect=(
    '"Kept"="old"' '"Added"="fresh"' '"Changed"="new"' '"Expand"="C:\\Tools"'
    '"Dollar"=dword:0000000c' '"Plus"=dword:0000000c' '"Decimal"=dword:0000000c'
    "\"Big\"=\"$(printf 'x%.0s' $(seq 300))\"" '@="default text"'
    '"List"=hex(7):6f,6e,65,00,74,77,6f,00,00' '"Bytes"=hex:01,00,ff' '"Word"=dword:00000000'
  )
else
  expect=(
    'Kept REG_SZ old' 'Added REG_SZ fresh' 'Changed REG_SZ new' 'Expand REG_SZ C:\Tools'
    'Dollar REG_DWORD 0xc' 'Plus REG_DWORD 0xc' 'Decimal REG_DWORD 0xc'
    "Big REG_SZ $(printf 'x%.0s' $(seq 300))" '(Default) REG_SZ default text'
    'List REG_MULTI_SZ one\0two' 'Bytes REG_BINARY 0100FF' 'Word REG_DWORD 0x0'
  )
fi
app=$(registry_values 'HKEY_CURRENT_USER\Software\KsReg\App') || { echo "key App is missing" >&2; exit 1; }
for line in "${expect[@]}"; do
  grep -qxF -- "$line" <<<"$app" || { echo "App lacks: $line"$'\n'"App holds:"$'\n'"$app" >&2; exit 1; }
done
registry_values 'HKEY_CURRENT_USER\Software\KsReg\Created\Deep' >/dev/null || { echo "key Created\\Deep was not created" >&2; exit 1; }
exit 0
