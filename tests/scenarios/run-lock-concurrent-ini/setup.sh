. "$(dirname "$0")/../lib.sh"
# Three more runs in the same folder at the same moment, each writing twenty keys into its own
# section of one ini file; the run lock lets one at a time read and write the file.
for name in a b c; do start_run "$name.ini" "$name"; done
