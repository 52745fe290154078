# The script, the settings and the language file were found under the names on disk: the
# script was replaced in place, the new script and the settings file were read.
fail() { echo "$1" >&2; exit 1; }
cd "$APP"
for second in UPDATE.INI SETTINGS.INI kestrun.LNG; do [ ! -e "$second" ] || fail "a second entry $second was made"; done
cmp -s update.ini "$WORK/source/update.ini" || fail "script not replaced"
[ -d from-new-script ] || fail "the new script did not run"
[ -d settings-dir ] || fail "the settings file was not read"
[ ! -e from-old-script ] || fail "the old script ran"
