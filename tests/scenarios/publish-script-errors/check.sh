# The refusal leaves nothing behind on the share.
[ -z "$(find "$WORK/source" -name '.*')" ] || { echo "left on the share: $(ls -A "$WORK/source")" >&2; exit 1; }
