# A damaged registry file is reported, never overwritten.
grep -q 'garbage that is not REGEDIT4' "$KESTRUN_ROOT/registry.reg" || { echo "damaged registry file was overwritten" >&2; exit 1; }
