# Names a workstation would read as a device, a stream or a shorter name are refused, all of
# them named; the program's own state on the share is passed over with a warning.
for name in CON 'x.' 'a.dat:ads' LPT1.txt kestrun.journal; do
  printf 'planted' > "$WORK/source/$name"
done
