# A script at the limits of the ini reading: a [Constants] section past 32,767 bytes (whatever
# follows is not seen), values of 300 characters (cut to 259), a duplicate section and a
# duplicate key (the first wins).
long=$(printf 'v%.0s' $(seq 1 300))
{
  printf '[Constants]\r\n'
  for i in $(seq 1 1000); do printf 'filler%04d=%s\r\n' "$i" "0123456789012345678901234567890"; done
  printf 'late=seen\r\n'
  printf '[Insert]\r\n'
  printf 'Ini1=result.ini\r\nIni1Val1Section=Values\r\n'
  printf 'Ini1Val1Name=long\r\nIni1Val1Value=%s\r\n' "$long"
  printf 'Ini1Val2Name=late\r\nIni1Val2Value=%%late%%\r\n'
  printf 'Ini1Val3Name=first\r\nIni1Val3Value=one\r\nIni1Val3Value=two\r\n'
  printf '[insert]\r\nDir1=from-the-second-section\r\n'
} > "$APP/update.ini"
