#!/usr/bin/env bash
# Runs a command (for example ctest) with a fresh Wine prefix of its own: made in a temporary
# folder, crash dialogs off, its wineserver kept running for the whole command (a program then
# starts in a fraction of the time), and ended and removed afterwards.
#   scripts/wine-session.sh COMMAND [ARGUMENT...]
set -euo pipefail

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wine.XXXXXX")
# winemenubuilder off: it would copy every Start menu shortcut the tests make into the menu of
# the user running them, outside the prefix, and leave it there.
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
end_session() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap end_session EXIT

wineserver -p
wineboot -i >/dev/null 2>&1
# Debian's Wine does not load the fonts of its fonts-wine package by itself: without them dialogs
# are drawn in a wider font than they were laid out for, and title bars lack their symbols.
if [ -d /usr/share/wine/fonts ]; then
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
fi
# A crashing program ends at once instead of waiting for someone to close a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
  /t REG_SZ /d '' /f >/dev/null 2>&1
"$@"
