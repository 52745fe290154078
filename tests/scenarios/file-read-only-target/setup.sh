cd "$WORK"
# The installed a.dll is read-only; the new b.dll is read-only in the source folder.
chmod a-w app/a.dll source/b.dll
