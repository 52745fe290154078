. "$(dirname "$0")/../lib.sh"
# Keys before the run: Del with two values, a Leaf without subkeys, a Parent with a Child, and
# Never, which the run does not reach.
keys() {
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Del]\r\n"Gone"="x"\r\n"Stays"="y"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Leaf]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent]\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Parent\\Child]\r\n"V"="1"\r\n\r\n'
  printf '[HKEY_CURRENT_USER\\Software\\KsReg\\Never]\r\n\r\n'
}
seed_registry keys 'HKCU\Software\KsReg'
