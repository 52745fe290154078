# The ini file after the run. The Linux stand-in keeps every line it does not change, byte for
# byte, as Windows does; Wine rewrites the file in its own layout, so there only the keys count.
here=$(dirname "${BASH_SOURCE[0]}")
if [ "$PLATFORM" = host ]; then
  if ! cmp -s "$here/after-host.ini" "$WORK/app/app.ini"; then
    { echo "app.ini differs:"; cat -A "$WORK/app/app.ini"; } >&2
    exit 1
  fi
  exit 0
fi
content=$(tr -d '\r' < "$WORK/app/app.ini")
for line in 'Server=new' 'Case=ABC' 'Same=same' 'Blank=filled' 'Empty=' 'Cleared=' 'Port=2100' \
            'Zero=abc' '[New]' 'Made=made by the script' 'X=1'; do
  grep -qxF -- "$line" <<<"$content" || { echo "app.ini lacks $line:"$'\n'"$content" >&2; exit 1; }
done
! grep -q '^Obsolete' <<<"$content" || { echo "Obsolete was not deleted" >&2; exit 1; }
exit 0
