#!/usr/bin/env bash
# Started from a desktop (standard error not a terminal, a display there), the launcher shows the
# progress window while unzip.exe extracts, with the tool's figures, and takes it away before the
# application runs. The extraction is held until the window has been seen: the start directory's
# unzip.exe reports a first figure, waits for the file "release", then runs the real unzip.exe,
# which reports through the same channel.
# Usage: progress_window_display_test.sh BIN_DIR   (run under xvfb-run)
set -euo pipefail
bin_dir=$1
work=$(mktemp -d)
launcher=""
cleanup() {
  if [ -n "$launcher" ]; then kill "$launcher" 2>/dev/null || true; fi
  touch "$work/start/release" "$work/quit"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
heading='App: Uncompressing application...'  # named after the application's folder

# Waits up to 20 seconds until `test -e FILE` holds.
wait_for_file() {
  for _ in $(seq 200); do
    if [ -e "$1" ]; then return 0; fi
    sleep 0.1
  done
  echo "gave up waiting for $1" >&2
  exit 1
}

mkdir -p "$work/start" "$work/store" "$work/source/data" "$work/apps"
cp "$bin_dir/zip.exe" "$work/start/"
cat >"$work/start/unzip.exe" <<EOF
#!/bin/sh
printf '1 3 1000 4000\n' >&"\$ORVANE_PROGRESS_FD"
while [ ! -e "$work/start/release" ]; do sleep 0.1; done
exec "$bin_dir/unzip.exe" "\$@"
EOF
cat >"$work/source/run" <<EOF
#!/bin/sh
touch "$work/running"
while [ ! -e "$work/quit" ]; do sleep 0.1; done
EOF
chmod +x "$work/start/unzip.exe" "$work/source/run"
head -c 3000 /dev/urandom >"$work/source/data/noise"
echo settings >"$work/source/data/settings.ini"
(cd "$work/source" && "$bin_dir/zip.exe" -1r "$work/store/app.ov" '*.*')
printf '%s\r\n%s\r\n' "$work/apps/App" "$work/apps/App/run" >"$work/store/app.ov2"

cd "$work/start"
"$bin_dir/ovlaunch" "$work/store/app.ov" 2>"$work/stderr" &
launcher=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name "^${heading//./\\.}\$" | head -n 1)
echo "progress window $window shown while unzip.exe extracts"
touch "$work/start/release"
wait_for_file "$work/running"
if xdotool search --onlyvisible --name 'application\.\.\.$' >/dev/null; then
  echo "a progress window is still shown while the application runs" >&2
  exit 1
fi
touch "$work/quit"

status=0
wait "$launcher" || status=$?
launcher=""
expected='Uncompressing application...
Launching application...
Recompressing application...
Removing uncompressed application...
Done.'
if [ "$status" != 0 ] || [ "$(cat "$work/stderr")" != "$expected" ]; then
  echo "expected exit status 0 and the five lines, got $status and:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
if [ -e "$work/apps/App" ]; then
  echo "the application folder was not removed" >&2
  exit 1
fi
echo "progress window shown during the extraction, gone while the application ran; exit status 0"
