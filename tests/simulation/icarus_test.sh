#!/bin/sh
# Icarus Verilog reads the list that yuvconv wrote with $readmemh and agrees
# with the DPI-C model's results (written by the Verilator testbench) on every
# value; and it must notice a single difference.
# usage: icarus_test.sh WORK_DIR VERILATOR_WORK_DIR SOURCE_DIR
set -eu
work=$1 model=$2 source=$3
if ! command -v iverilog >/dev/null 2>&1 || ! command -v vvp >/dev/null 2>&1; then
  echo "iverilog not found: the Icarus Verilog tests are skipped"
  exit 77
fi
if [ ! -s "$model/generated.results" ]; then
  echo "no results from the Verilator testbench (verilator missing?): the Icarus Verilog tests are skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

iverilog -g2012 -Wall -o agreement.vvp "$source/tests/simulation/readmem_agreement.sv"
lines=$(grep -vc '^//' "$model/generated.txt")
vvp -n agreement.vvp +stimulus="$model/generated.txt" +expected="$model/generated.yuv" \
  +results="$model/generated.results" >agree.log 2>&1 || { cat agree.log; fail "Icarus disagrees"; }
grep -qx "readmem_agreement: PASS: $lines lines agree" agree.log ||
  { cat agree.log; fail "no summary of $lines lines agreeing"; }
echo "Icarus agrees on all $lines lines"

# The same with one model value changed: Icarus must find that line.
awk 'NR == 501 { print "000000"; next } { print }' "$model/generated.results" >one_wrong.results
if vvp -n agreement.vvp +stimulus="$model/generated.txt" +expected="$model/generated.yuv" \
    +results=one_wrong.results >wrong.log 2>&1; then
  cat wrong.log
  fail "Icarus passed a wrong value"
fi
grep -q "^difference at 500: " wrong.log || { cat wrong.log; fail "the wrong line was not named"; }
echo "Icarus found the one wrong value"
