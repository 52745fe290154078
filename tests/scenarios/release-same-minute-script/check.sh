grep -q 'File1=b.dll' "$APP/update.ini" || { echo "the corrected script was not installed" >&2; exit 1; }
