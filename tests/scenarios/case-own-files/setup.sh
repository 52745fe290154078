# The installed script is older than the source's; the settings and language files are the same
# on both sides.
touch -d '2020-01-01 00:00' "$APP/update.ini"
for own in settings.ini kestrun.lng; do touch -r "$WORK/source/$own" "$APP/$own"; done
