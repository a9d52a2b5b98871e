#!/usr/bin/env bash
# Builds yuvconv, yuvconv-gen and the runner in Release, then measures
# yuvconv-gen exhaustive against cat, and yuvconv-gen --cover against yuvconv.
# Extra arguments go to the runner (--runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVCONV_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target yuvconv yuvconv-gen gen_runner >/dev/null
exec build-bench/bench/gen_runner --program build-bench/yuvconv --gen build-bench/yuvconv-gen \
  --work build-bench/bench-data "$@"
