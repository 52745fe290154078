. "$(dirname "$0")/../lib.sh"
# Values stored before the run: an old text, a REG_EXPAND_SZ, the number 12 three times, a text
# of 300 bytes (longer than the 260-byte buffer; Update reads it whole and leaves it, as it is
# equal), and a number.
big=$(printf 'x%.0s' $(seq 300))
keys() {
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\App]\r\n'
  printf '"Kept"="old"\r\n"Changed"="old"\r\n'
  # C:\Tools as REG_EXPAND_SZ
  printf '"Expand"=hex(2):43,3a,5c,54,6f,6f,6c,73,00\r\n'
  printf '"Dollar"=dword:0000000c\r\n"Plus"=dword:0000000c\r\n"Decimal"=dword:0000000c\r\n'
  printf '"Big"="%s"\r\n"Word"=dword:00000007\r\n\r\n' "$big"
}
seed_registry keys 'HKCU\Software\KsReg'
