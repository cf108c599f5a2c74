#!/usr/bin/env bash
# Takes the picture of the Builder's dialog on Windows for docs/windows.md, docs/builder-windows.png:
# Orvane.exe of the Windows build (build-windows/, see scripts/test-windows.sh) under Wine, on a
# private X server, in a Wine desktop that draws title bars.
#   scripts/builder-screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != --inside ]; then
  exec src/testsupport/on_private_display.sh scripts/wine-session.sh "$0" --inside
fi

picture=docs/builder-windows.png
start=$(mktemp -d)
trap 'rm -rf "$start"' EXIT
cp build-windows/bin/Orvane.exe build-windows/bin/zip.exe "$start/"
(cd "$start" && wine explorer /desktop=Orvane,640x400 Orvane.exe >/dev/null 2>&1) &
timeout 60 xdotool search --sync --onlyvisible --name '^Orvane$' >/dev/null
# Taken again until two pictures in a row agree: the dialog has been drawn completely.
previous=""
for _ in $(seq 100); do
  import -window root -crop 640x400+0+0 +repage "$start/shot.png"
  current=$(md5sum <"$start/shot.png")
  if [ "$current" = "$previous" ]; then break; fi
  previous=$current
  sleep 0.3
done
cp "$start/shot.png" "$picture"
echo "wrote $picture"
