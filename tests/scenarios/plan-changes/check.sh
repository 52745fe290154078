# Nothing changed: every file as before (the alias configuration among them), no folder made.
(cd "$WORK" && find . -type f ! -name sums | sort | xargs md5sum) | cmp -s - "$WORK/sums" || { echo "files changed" >&2; exit 1; }
[ ! -e "$WORK/app/data" ] || { echo "folder made" >&2; exit 1; }
