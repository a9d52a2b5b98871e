#!/bin/sh
# The whole verification flow around a design, in Icarus Verilog or Verilator:
#   1. yuvconv-gen corners writes a stimulus that reaches every corner of the
#      arithmetic;
#   2. the testbench (flow_tb.sv) reads it with $readmemh, drives the design
#      (rgb2yuv.sv), and writes the design's answers with $writememh;
#   3. yuvconv-check compares the answers with what yuvconv computes for the
#      stimulus and explains each mismatch;
#   4. yuvconv-gen --cover says which coverage bins the stimulus reached.
# Files go to the current folder. Exit status 0 when every step passes.
#
# usage: sh run_flow.sh icarus|verilator
#   DESIGN=FILES      your design's sources instead of rgb2yuv.sv (module
#                     rgb2yuv, the same ports)
#   STIMULUS=FILE     your stimulus instead of the corners
#   YUVCONV_SVDIR=DIR where yuvconv_model_pkg.sv is (by default beside the
#                     installed programs: BINDIR/../share/yuvconv/sv)
set -u
simulator=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
design=${DESIGN:-$here/rgb2yuv.sv}
if [ -z "${YUVCONV_SVDIR:-}" ]; then
  checker=$(command -v yuvconv-check) || { echo "run_flow: yuvconv-check not found" >&2; exit 2; }
  YUVCONV_SVDIR=$(dirname "$checker")/../share/yuvconv/sv
fi
model=$YUVCONV_SVDIR/yuvconv_model_pkg.sv
[ -r "$model" ] || { echo "run_flow: no $model (set YUVCONV_SVDIR)" >&2; exit 2; }

step() { echo "run_flow: $*"; }
failed=""

# 1. The stimulus.
if [ -n "${STIMULUS:-}" ]; then
  cp "$STIMULUS" stimulus.txt || exit 2
else
  step "yuvconv-gen corners -o stimulus.txt"
  yuvconv-gen corners -o stimulus.txt || exit 2
fi

# 2. The design in the simulator. ($design is a list of files: not quoted.)
rm -f results.hex
case $simulator in
  icarus)
    step "iverilog, vvp"
    # shellcheck disable=SC2086
    iverilog -g2012 -o flow.vvp "$model" $design "$here/flow_tb.sv" || exit 2
    vvp -n flow.vvp +stimulus=stimulus.txt +results=results.hex || failed="$failed simulation"
    ;;
  verilator)
    step "verilator --binary, obj_dir/Vflow_tb"
    # Warnings are shown, not fatal: a design of yours may have some.
    # shellcheck disable=SC2086
    verilator --binary -Wno-fatal --top-module flow_tb "$model" $design "$here/flow_tb.sv" \
      >verilator.log 2>&1 || { cat verilator.log; exit 2; }
    grep '^%Warning' verilator.log || true
    ./obj_dir/Vflow_tb +stimulus=stimulus.txt +results=results.hex || failed="$failed simulation"
    ;;
  *)
    echo "usage: sh run_flow.sh icarus|verilator" >&2
    exit 2
    ;;
esac

# 3. The verdict on the design's answers, explained line by line.
step "yuvconv-check stimulus.txt results.hex"
yuvconv-check stimulus.txt results.hex || failed="$failed check"

# 4. What the stimulus reached.
step "yuvconv-gen --cover --require-all stimulus.txt"
yuvconv-gen --cover --require-all stimulus.txt || failed="$failed coverage"

if [ -n "$failed" ]; then
  echo "run_flow: FAIL ($simulator):$failed"
  exit 1
fi
echo "run_flow: PASS ($simulator)"
