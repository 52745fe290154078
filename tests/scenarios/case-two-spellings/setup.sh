# Two files whose names differ only in case, twice (git keeps no such pair). Linux build only:
# a Windows folder cannot hold such a pair.
printf '[Main]\r\nKey=old\r\n' > "$APP/cfg.ini"
printf '[Main]\r\nKey=old\r\n' > "$APP/Cfg.ini"
printf 'lower' > "$APP/x.bak"
printf 'upper' > "$APP/X.bak"
