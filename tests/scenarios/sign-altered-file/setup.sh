. "$(dirname "$0")/../lib.sh"
trust_publisher || exit 1
publish_release /sign:../keys/publisher.key || exit 1
# The file is changed on the share under the valid signature, its size and time kept.
touch -r "$WORK/source/one.dll" "$WORK/stamp"
printf 'bad one' > "$WORK/source/one.dll"
touch -r "$WORK/stamp" "$WORK/source/one.dll"
