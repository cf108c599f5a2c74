#!/usr/bin/env bash
# Sets everything up on Debian 12, builds Orvane, and shows it at work: packs a real application
# folder into a package, launches the application from the package twice, and shows that the
# change the application made to its own files is in the archive.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
bin=$PWD/build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
start="$work/packages"    # the start directory: packages land here, the tools lie here
app="$work/Apps/Word Count"
mkdir -p "$start" "$app/data"
cp "$bin"/zip.exe "$bin"/unzip.exe "$start"/

# The application: real documentation files to work on, and a program that counts its own
# launches in a file of its own folder.
cp -r /usr/share/doc/zip /usr/share/doc/unzip "$app/data/"
cat > "$app/wordcount" <<'APP'
#!/bin/sh
count=$(cat launches.txt 2>/dev/null || echo 0)
echo $((count + 1)) > launches.txt
echo "  [application] launch number $((count + 1)), running in $(pwd)" >&2
echo "  [application] $(find data -type f | wc -l) documentation files here" >&2
APP
chmod +x "$app/wordcount"

echo "== Packing \"$app\" into a package in $start"
cd "$start"
"$bin/ovpack" "$app" "$app/wordcount"
archive=$(ls "$start"/*.ov)
echo "== The folder is gone: $(test -e "$app" && echo "still there" || echo "yes")"
ls -l "$start"

for round in 1 2; do
  echo "== Launch $round: ovlaunch \"$archive\""
  "$bin/ovlaunch" "$archive"
done

echo "== The application's own change is in the archive: launches.txt holds"
"$bin/unzip.exe" -l "$archive" | grep launches.txt
unzip -p "$archive" launches.txt
echo "== The folder is gone again: $(test -e "$app" && echo "still there" || echo "yes")"
echo "Demo files are in $work"
