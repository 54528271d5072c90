#!/usr/bin/env bash
# The longer fuzzing run: bash tests/fuzz/long.sh [SECONDS_PER_TARGET]
# Builds the fuzz tree and runs each target in turn, keeping its corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-3600}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
for target in fuzz_base64 fuzz_conversion fuzz_name_list; do
  echo "== $target, $seconds s"
  tests/fuzz/run.sh "build/fuzz/tests/fuzz/$target" "$seconds" "build/fuzz/tests/fuzz/corpus/$target" \
    "tests/fuzz/seeds/$target" "tests/fuzz/seeds/slow/$target" 2>&1 |
    grep -E 'Done [0-9]+ runs|ERROR|SUMMARY' || true
done
