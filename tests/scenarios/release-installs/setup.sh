. "$(dirname "$0")/../lib.sh"
touch -d '2001-01-01' "$APP/one.dll"
publish_release || exit 1
# Copied onto the share after the release was published: no item sees it, wildcards included.
printf 'extra' > "$WORK/source/extra.dll"
