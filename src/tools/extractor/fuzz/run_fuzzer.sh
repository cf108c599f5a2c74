#!/usr/bin/env bash
# Builds unzip.exe's fuzz target with clang into build-fuzz/ and runs it for SECONDS (120 when
# not given) on one core, from the seed archives beside this script and the inputs earlier runs
# kept in build-fuzz/corpus/. Exits non-zero on any crash, leak or sanitizer report; the input
# that caused it is left as build-fuzz/crash-* (docs/testing.md says how to reproduce it).
set -euo pipefail
seconds=${1:-120}
seeds=$(cd "$(dirname "$0")/seeds" && pwd)
cd "$(dirname "$0")/../../../.."

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/corpus
exec build-fuzz/bin/extractor_fuzzer -max_total_time="$seconds" -max_len=8192 -timeout=60 \
  -artifact_prefix=build-fuzz/ -print_final_stats=1 build-fuzz/corpus "$seeds"
