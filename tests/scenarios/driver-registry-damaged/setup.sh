# A registry file that is not a registry file at all.
mkdir -p "$KESTRUN_ROOT"
printf 'garbage that is not REGEDIT4\n' > "$KESTRUN_ROOT/registry.reg"
