. "$(dirname "$0")/../lib.sh"
# Keys before the run: Del with three values (one longer than 260 bytes), a Leaf without
# subkeys, a Parent with a Child, and Never, which the run does not reach. Missing does not
# exist: its deletion prints nothing.
keys() {
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Del]\r\n"Gone"="x"\r\n"Stays"="y"\r\n"Long"="%s"\r\n\r\n' "$(printf 'L%.0s' $(seq 300))"
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Leaf]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent]\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent\\Child]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Never]\r\n\r\n'
}
seed_registry keys 'HKCU\Software\KsReg'
