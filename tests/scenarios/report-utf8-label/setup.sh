# A file whose name has a letter outside ASCII, written in UTF-8 in the script and on disk: the
# marker column counts characters, not bytes.
mkdir -p "$WORK/source"
printf 'data' > "$WORK/source/$(printf 'donn\303\251es.txt')"
