#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 and runs their tests under Wine, in a Wine prefix of
# their own (scripts/wine-session.sh). Sets up the cross toolchain and the Windows libraries
# first when they are missing (scripts/setup-windows.sh). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh
cmake --preset windows
cmake --build --preset windows
scripts/wine-session.sh ctest --preset windows "$@"
