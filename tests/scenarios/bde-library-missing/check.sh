# Without the engine nothing is saved: the configuration is as seeded.
cmp -s "$(dirname "$0")/app/bdestandin.cfg" "$WORK/app/bdestandin.cfg" ||
  { echo "the engine configuration was changed" >&2; exit 1; }
[ ! -e "$WORK/app/bdestandin.cfg.tmp" ] || { echo "a save left its temporary file" >&2; exit 1; }
