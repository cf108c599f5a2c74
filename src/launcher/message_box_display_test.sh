#!/usr/bin/env bash
# With a display, the launcher's error is a real message box: it appears titled
# "Orvane Launcher", closes with Return, and the launcher then exits with 1.
# Usage: message_box_display_test.sh BIN_DIR   (run under xvfb-run)
set -euo pipefail
bin_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

cd "$work"
"$bin_dir/ovlaunch" missing.ov 2>"$work/stderr" &
launcher=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orvane Launcher$' | head -n 1)
# GTK may drop a key that comes while the box is still settling: press again until it closes.
for attempt in 1 2 3 4 5; do
  sleep 0.3
  xdotool windowfocus --sync "$window" 2>/dev/null || break
  xdotool key Return
  sleep 1
  kill -0 "$launcher" 2>/dev/null || break
done
status=0
wait "$launcher" || status=$?
if [ "$status" != 1 ]; then
  echo "expected exit status 1, got $status" >&2
  cat "$work/stderr" >&2
  exit 1
fi
if grep -q "Orvane Launcher:" "$work/stderr"; then
  echo "the message went to standard error although a display was there" >&2
  exit 1
fi
echo "message box shown and closed; exit status 1"
