# The release folder lacks the program: it is not a complete release.
mkdir -p "$WORK/rel"
cp -p "$(dirname "$0")/release/"* "$WORK/rel/"
