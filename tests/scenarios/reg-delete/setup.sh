# Keys before the run: Del with two values, a Leaf without subkeys, a Parent with a Child, and
# Never, which the run does not reach.
keys() {
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Del]\r\n"Gone"="x"\r\n"Stays"="y"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Leaf]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent]\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent\\Child]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Never]\r\n\r\n'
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
