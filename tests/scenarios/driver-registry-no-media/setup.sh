# A machine whose registry has no MediaPath: the constant mediadir is left out, so a reference
# to it stays as written.
mkdir -p "$KESTRUN_ROOT"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\n"ProgramFilesDir"="/pf"\r\n"CommonFilesDir"="/cf"\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup]\r\n"BootDir"="/boot/"\r\n' > "$KESTRUN_ROOT/registry.reg"
