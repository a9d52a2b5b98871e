#!/bin/sh
# The example's whole flow (yuvconv-gen corners, the design in the simulator,
# yuvconv-check, yuvconv-gen --cover) by its own script, run as a user runs
# it: from an install in a prefix or from the Debian packages unpacked into a
# root, the programs found on PATH and the model beside them. It must pass the
# example design, and fail designs with a known fault, naming the wrong values;
# and fail a stimulus that misses coverage bins.
# usage: flow_test.sh icarus|verilator prefix|debian LOCATION WORK_DIR SOURCE_DIR
set -eu
simulator=$1 where=$2 location=$3 work=$4 source=$5
fail() { echo "FAILED: $*"; exit 1; }
case $simulator in
  icarus) tools="iverilog vvp" ;;
  verilator) tools=verilator ;;
  *) fail "simulator: icarus or verilator, not $simulator" ;;
esac
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: the $simulator flow is skipped"
    exit 77
  fi
done
case $where in
  prefix) bin=$location/bin examples=$source/examples/systemverilog ;;
  debian)
    bin=$location/usr/bin examples=$location/usr/share/doc/yuvconv/examples/systemverilog
    if [ ! -d "$bin" ]; then
      echo "no unpacked Debian packages in $location (dpkg missing?): the test is skipped"
      exit 77
    fi
    ;;
  *) fail "where: prefix or debian, not $where" ;;
esac
export PATH="$bin:$PATH"
unset DESIGN STIMULUS YUVCONV_SVDIR
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# flow NAME [VARIABLE=VALUE...]: the example's script in a folder of its own.
flow() {
  name=$1
  shift
  mkdir "$name"
  status=0
  (cd "$name" && env "$@" sh "$examples/run_flow.sh" "$simulator") >"$name.log" 2>&1 || status=$?
}

flow good
[ "$status" -eq 0 ] || { cat good.log; fail "the flow failed the example design"; }
grep -qx "run_flow: PASS ($simulator)" good.log || { cat good.log; fail "no PASS"; }
entries=$(grep -vc '^//' good/stimulus.txt)
grep -qx "$entries entries compared, 0 mismatches" good.log ||
  { cat good.log; fail "yuvconv-check did not compare $entries entries"; }
grep -q "^flow_tb: $entries entries, $entries answers written to results.hex, 0 differ" good.log ||
  { cat good.log; fail "the testbench did not answer every entry"; }
# The design's answers are what yuvconv computes.
# (Icarus writes address comments between them.)
yuvconv good/stimulus.txt good/expected.txt
grep -v '^//' good/expected.txt | tr -d _ >good/expected.hex
grep -v '^//' good/results.hex | cmp -s - good/expected.hex || fail "the results are not yuvconv's output"
if [ "$simulator" = verilator ]; then
  verilator --lint-only -Wall --timing --top-module flow_tb "$bin/../share/yuvconv/sv/yuvconv_model_pkg.sv" \
    "$examples/rgb2yuv.sv" "$examples/flow_tb.sv" >lint.log 2>&1 || { cat lint.log; fail "lint"; }
fi
echo "$simulator ($where): the flow passed the example design on $entries entries"

# faulty NAME SED_SCRIPT EXPECTED_REPORT: a design with one fault; the flow
# must fail in the simulation and the check, and yuvconv-check must say.
faulty() {
  name=$1 script=$2 report=$3
  sed "$script" "$examples/rgb2yuv.sv" >"$name.sv"
  ! cmp -s "$name.sv" "$examples/rgb2yuv.sv" || fail "$name: the fault was not put in"
  flow "$name" DESIGN="$work/$name.sv"
  [ "$status" -eq 1 ] || { cat "$name.log"; fail "$name: status $status, not 1"; }
  grep -qx "run_flow: FAIL ($simulator): simulation check" "$name.log" ||
    { cat "$name.log"; fail "$name: the flow did not fail the simulation and the check"; }
  grep -q -- "$report" "$name.log" || { cat "$name.log"; fail "$name: no report: $report"; }
  echo "$simulator ($where): the flow failed $name"
}
# A tap rounded rather than cut (132 for 0.257 x 512): red's Y is one off.
faulty tap_rounded 's/Y_R = 131/Y_R = 132/' "stimulus line [0-9]* ([0-9a-f_]*): expected 51_5b_f0, got 52_5b_f0 (Y +1)"
if [ "$simulator" = icarus ]; then
  # The flag decoded from its lowest bit: flag 2 passes through.
  faulty flag_bit_0 "s/flag != 8'd0/flag[0]/" "stimulus line [0-9]* ([0-9a-f_]*): expected .*, got "
  # Rounding down: the half bit left out.
  faulty no_rounding "s/ + sum_t'({19'd0, sum\[8\]})//" "stimulus line [0-9]* ([0-9a-f_]*): expected .*, got "

  # A stimulus that misses most of the bins: the coverage step fails it.
  flow short STIMULUS="$source/examples/colours.txt"
  [ "$status" -eq 1 ] || { cat short.log; fail "short: status $status, not 1"; }
  grep -qx "run_flow: FAIL ($simulator): coverage" short.log ||
    { cat short.log; fail "short: the coverage step did not fail"; }
  echo "$simulator ($where): the flow failed a stimulus that misses bins"
fi
