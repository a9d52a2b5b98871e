#!/usr/bin/env bash
# Builds yuvconv, yuvconv-check and the runner in Release, then measures
# yuvconv-check against yuvconv on lists of two million lines. Extra
# arguments go to the runner (--runs N, --lines N).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVCONV_TESTS=OFF >/dev/null
cmake --build build-bench -j --target yuvconv yuvconv-check check_runner >/dev/null
exec build-bench/bench/check_runner --program build-bench/yuvconv \
  --checker build-bench/yuvconv-check --work build-bench/bench-data "$@"
