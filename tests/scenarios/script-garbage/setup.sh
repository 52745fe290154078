# A script of binary garbage (the same bytes every time): keys read as whatever they are.
awk 'BEGIN { srand(42); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' > "$APP/update.ini"
