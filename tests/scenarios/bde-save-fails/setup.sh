# The engine's configuration file is read-only, so its save at the end of the run fails.
chmod a-w "$WORK/app/bdestandin.cfg"
