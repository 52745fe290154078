# The escape of the second value ends the run; the first value, written before, has reached the
# registry: the item flushes and closes its key also when an error leaves it.
if [ "$PLATFORM" = host ]; then
  grep -qxF '"First"="one"' <(tr -d '\r' < "$KESTRUN_ROOT/registry.reg") ||
    { echo "First is not in the registry file" >&2; exit 1; }
  ! grep -q 'KsReg\\Never' "$KESTRUN_ROOT/registry.reg" || { echo "Reg2 ran" >&2; exit 1; }
else
  "$WINE" reg query 'HKCU\Software\KsReg\Esc' /v First 2>/dev/null | tr -d '\r' | grep -qE '^ +First +REG_SZ +one$' ||
    { echo "First is not in the registry" >&2; exit 1; }
  ! "$WINE" reg query 'HKCU\Software\KsReg\Never' >/dev/null 2>&1 || { echo "Reg2 ran" >&2; exit 1; }
fi
exit 0
