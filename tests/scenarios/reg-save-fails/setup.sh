. "$(dirname "$0")/../lib.sh"
# The registry file cannot be written: the change cannot be saved.
keys() { printf '[HKEY_CURRENT_USER\\Software\\KsSave]\r\n"Value"="old"\r\n\r\n'; }
seed_registry keys
chmod a-w "$KESTRUN_ROOT/registry.reg"
