#!/usr/bin/env bash
# Sets everything up on Debian 12, builds, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --preset default "$@"
