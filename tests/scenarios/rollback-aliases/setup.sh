# The alias configuration's checksum before the run.
md5sum < "$WORK/app/bdestandin.cfg" > "$WORK/cfg.sum"
