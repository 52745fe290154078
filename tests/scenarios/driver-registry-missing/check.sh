# The registry file is read, never rewritten by a failed start.
grep -q CommonFilesDir "$KESTRUN_ROOT/registry.reg" || { echo "registry file changed" >&2; exit 1; }
! grep -q ProgramFilesDir "$KESTRUN_ROOT/registry.reg" || { echo "registry file was seeded anew" >&2; exit 1; }
