#!/usr/bin/env bash
# Sets everything up on Debian 12, builds, and makes the Debian package
# build/package/orvane_VERSION_amd64.deb, checked with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
rm -f build/package/*.deb
cpack --config build/CPackConfig.cmake -B build/package
lintian --fail-on error build/package/*.deb
ls build/package/*.deb
