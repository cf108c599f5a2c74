#!/usr/bin/env bash
# Runs a command with a private X server of its own (Xvfb), which it ends afterwards: for tests
# of windows that run under Wine, whose windows then show on that server.
#   on_private_display.sh COMMAND [ARGUMENT...]
set -euo pipefail
number=$(mktemp)
# -displayfd: the server picks a free display and writes its number once it is ready. -noreset:
# it would otherwise reset whenever its last client leaves, and a program connecting meanwhile
# could not open the display.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
end_server() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$number" "${output:-}"
}
trap end_server EXIT
for _ in $(seq 200); do
  if [ -s "$number" ]; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.1
done
if [ ! -s "$number" ]; then echo "Xvfb named no display" >&2; exit 1; fi
# The command's output goes through files: under Wine a program it starts may live on after it
# (the desktop's explorer.exe), and would otherwise hold the caller's pipes open, so that a
# caller that reads them to their end (ctest) waits until its own time limit.
output=$(mktemp -d)
status=0
DISPLAY=":$(head -n 1 "$number")" "$@" >"$output/out" 2>"$output/err" || status=$?
cat "$output/out"
cat "$output/err" >&2
exit "$status"
