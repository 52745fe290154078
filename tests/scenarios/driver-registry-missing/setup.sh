# A machine whose registry lacks ProgramFilesDir.
mkdir -p "$KESTRUN_ROOT"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"CommonFilesDir"="/usr/share"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\r\n"BootDir"="/boot/"\r\n' > "$KESTRUN_ROOT/registry.reg"
