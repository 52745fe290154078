# The log holds an entry of an earlier run, which stays as it is.
printf 'earlier entry\r\n' > "$APP/run.log"
