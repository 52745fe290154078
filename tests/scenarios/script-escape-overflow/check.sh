# The entry before the bad escape was written; the bad one was not.
tr -d '\r' < "$APP/result.ini" | grep -qx 'Good=AB' || { echo "Good=AB missing" >&2; exit 1; }
! grep -q '^Bad=' "$APP/result.ini" || { echo "Bad was written" >&2; exit 1; }
