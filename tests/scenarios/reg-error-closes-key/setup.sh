# A fresh machine: on Linux the stand-in seeds its registry file; under Wine the keys of earlier
# scenarios go.
if [ "$PLATFORM" = wine ]; then
  "$WINE" reg delete 'HKCU\Software\KsReg' /f >/dev/null 2>&1
fi
exit 0
