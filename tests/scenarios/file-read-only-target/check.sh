# After the copy each installed file carries the attributes of its source: a.dll writable,
# b.dll read-only (the owner's write permission is the read-only attribute on both builds).
# Wine does not give an existing target the source's read-only attribute (see notes.md).
cd "$WORK"
owner_writes() { [ "$(stat -c %A "$1" | cut -c3)" = "w" ]; }
owner_writes app/a.dll || { echo "app/a.dll is still read-only" >&2; exit 1; }
if [ "$PLATFORM" != "wine" ] && owner_writes app/b.dll; then
  echo "app/b.dll did not take the source's read-only attribute" >&2
  exit 1
fi
exit 0
