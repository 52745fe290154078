. "$(dirname "$0")/../lib.sh"
# same.txt is up to date. The machine's registry is made before the checksums of every file are
# taken, which show that the plan changes nothing.
cp -p "$WORK/app/update.ini" "$WORK/source/update.ini"
printf 'same' > "$WORK/source/same.txt"
cp -p "$WORK/source/same.txt" "$WORK/app/same.txt"
[ "$PLATFORM" = host ] && seed_registry true && : > "$KESTRUN_ROOT/registry.reg.lock"
(cd "$WORK" && find . -type f ! -name sums | sort | xargs md5sum > "$WORK/sums")
