#!/usr/bin/env bash
# Builds the Python module and the C++ frame kernel in Release, then times
# rgb_to_yuv on a 1920x1080 frame against the same arithmetic in NumPy and the
# C++ conversion called directly. Extra arguments go to the script (--runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVCONV_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target yuvconv_python python_frame_kernel >/dev/null
python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' build-bench/CMakeCache.txt)
PYTHONPATH=build-bench/python exec "$python" bench/python_rgb_to_yuv.py \
  --kernel build-bench/bench/libpython_frame_kernel.so "$@"
