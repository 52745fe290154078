# The engine did not start, so nothing is saved: the damaged configuration is as it was.
cmp -s "$(dirname "$0")/app/bdestandin.cfg" "$WORK/app/bdestandin.cfg" ||
  { echo "the engine configuration was changed" >&2; exit 1; }
[ ! -e "$WORK/app/bdestandin.cfg.tmp" ] || { echo "a save left its temporary file" >&2; exit 1; }
