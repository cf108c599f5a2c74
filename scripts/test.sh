#!/usr/bin/env bash
# Sets everything up on Debian 12, builds Orvane for Linux and for Windows, and runs every test
# of both through ctest: the Linux suite here, then the Windows suite under Wine
# (scripts/test-windows.sh). Extra arguments go to both ctest runs. Ends with one line that
# says how both went, and fails when either did.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
ctest --preset default "$@"
linux=$?
scripts/test-windows.sh "$@"
windows=$?

verdict() { if [ "$1" = 0 ]; then echo passed; else echo FAILED; fi; }
echo
echo "Linux suite: $(verdict $linux); Windows suite under Wine: $(verdict $windows)"
[ $linux = 0 ] && [ $windows = 0 ]
