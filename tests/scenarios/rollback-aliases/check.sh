# A run that rolls back does not save the alias configuration: it stays as it was.
md5sum < "$WORK/app/bdestandin.cfg" | cmp -s - "$WORK/cfg.sum" || { echo "the alias configuration changed" >&2; exit 1; }
