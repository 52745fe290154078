# Values stored before the run: an old text, a REG_EXPAND_SZ, the number 12 three times, a text
# of 300 bytes (more than the program reads, so Update rewrites it every time), and a number.
big=$(printf 'x%.0s' $(seq 300))
keys() {
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\App]\r\n'
  printf '"Kept"="old"\r\n"Changed"="old"\r\n'
  # C:\Tools as REG_EXPAND_SZ
  printf '"Expand"=hex(2):43,3a,5c,54,6f,6f,6c,73,00\r\n'
  printf '"Dollar"=dword:0000000c\r\n"Plus"=dword:0000000c\r\n"Decimal"=dword:0000000c\r\n'
  printf '"Big"="%s"\r\n"Word"=dword:00000007\r\n\r\n' "$big"
}
if [ "$PLATFORM" = host ]; then
  # The stand-in's registry file: the machine values every installation has, then the keys.
  mkdir -p "$KESTRUN_ROOT"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n'
    printf '"ProgramFilesDir"="%sProgram Files"\r\n' "$KESTRUN_ROOT/"
    printf '"CommonFilesDir"="%sProgram Files/Common Files"\r\n' "$KESTRUN_ROOT/"
    printf '"MediaPath"="%swindows/Media"\r\n\r\n' "$KESTRUN_ROOT/"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\r\n'
    printf '"BootDir"="%s"\r\n\r\n' "$KESTRUN_ROOT/"
    keys
  } > "$KESTRUN_ROOT/registry.reg"
else
  "$WINE" reg delete 'HKCU\Software\KsReg' /f >/dev/null 2>&1
  { printf 'REGEDIT4\r\n\r\n'; keys; } > "$WORK/keys.reg"
  "$WINE" regedit /s "$WORK/keys.reg"
fi
