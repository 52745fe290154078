# The complete example of the script reference, checked as it is written there except for its
# source folder, which here is the scenario's own with every file the example names.
manual="$(dirname "$0")/../../../docs/script-reference.md"
sed -n '/<!-- example begin -->/,/<!-- example end -->/p' "$manual" | sed '1,2d;$d' | sed '$d' \
  | sed 's/^SourcePath=.*/SourcePath=..\\source/' | sed 's/$/\r/' > "$APP/update.ini"
grep -q '^\[Options\]' "$APP/update.ini" || { echo "no example found in $manual"; exit 1; }
for name in acme.ini common.ini acme.exe core.dll; do echo new > "$WORK/source/$name"; done
cp "$APP/update.ini" "$WORK/source/update.ini"
