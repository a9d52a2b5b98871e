#!/bin/sh
# Designs with seeded faults (yuv_design.sv), simulated in Icarus Verilog or
# Verilator on the corners that yuvconv-gen writes (ties of either sign,
# negative sums, the cube's corners, flags of every kind) and random colours;
# yuvconv-check must name each fault as the cause of its mismatches (results
# one entry late: as shifted results), and random single-bit faults as no
# known fault. The results of each design are first compared with the values
# of the variant that models its fault.
# usage: seeded_faults_test.sh icarus|verilator WORK_DIR YUVCONV_CHECK YUVCONV_GEN VARIANT_RESULTS SOURCE_DIR
set -eu
simulator=$1 work=$2 checker=$3 gen=$4 variant_results=$5 source=$6
case $simulator in
  icarus) tools="iverilog vvp" ;;
  verilator) tools="verilator" ;;
  *) echo "unknown simulator $simulator"; exit 2 ;;
esac
for tool in $tools; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: the seeded-fault designs are not simulated in $simulator"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED ($simulator): $*"; exit 1; }

{ "$gen" corners --per-bin 8; "$gen" random -n 4000 --seed 7 --pass-through 20; } >stimulus.txt
entries=$(grep -vc '^//' stimulus.txt)
sources="$source/seeded_faults.sv $source/yuv_design.sv $source/fault_tb.sv"
# shellcheck disable=SC2086
case $simulator in
  icarus)
    iverilog -g2012 -Wall -o fault_tb.vvp $sources >build.log 2>&1 ||
      { cat build.log; fail "iverilog could not build the testbench"; }
    run() { vvp -n fault_tb.vvp "$@"; } ;;
  verilator)
    verilator --binary -Wall --top-module fault_tb -Mdir obj_dir $sources >build.log 2>&1 ||
      { cat build.log; fail "verilator could not build the testbench"; }
    run() { ./obj_dir/Vfault_tb "$@"; } ;;
esac
run +stimulus=stimulus.txt +entries="$entries" +results=design >run.log 2>&1 ||
  { cat run.log; fail "the testbench failed"; }

# check FAULT VARIANT: the design's results are the variant's values.
same_as() {
  "$variant_results" "$2" stimulus.txt >"$1.expected"
  grep -v '^//' "design$1.results" | cmp -s - "$1.expected" ||
    fail "design $1 does not compute what '$2' does"
}
# checked FAULT STATUS: yuvconv-check on the design's results.
checked() {
  status=0
  "$checker" stimulus.txt "design$1.results" >"$1.check" 2>&1 || status=$?
  [ "$status" -eq "$2" ] || { cat "$1.check"; fail "design $1: yuvconv-check gave status $status"; }
}
# named FAULT NAME COMPONENTS: each component has its line naming NAME alone;
# no other component has a line.
named() {
  for c in Y U V; do
    if echo "$3" | grep -q "$c"; then
      grep "^$c: all [0-9]* mismatches are explained by: " "$1.check" |
        grep -qF " are explained by: $2 (tried on " ||
        { cat "$1.check"; fail "design $1: $c not explained by $2 alone"; }
    elif grep -qE "^$c: (all|the|no known)" "$1.check"; then
      cat "$1.check"; fail "design $1: a cause line for $c, which is right"
    fi
  done
  echo "design $1: yuvconv-check names '$2' for $3"
}

same_as 0 "the model"
checked 0 0
grep -qx "$entries entries compared, 0 mismatches" 0.check || { cat 0.check; fail "the model's design"; }

same_as 1 "rounding omitted (floor)"
checked 1 1
named 1 "rounding omitted (floor)" YUV

same_as 2 "U and V swapped (converted entries)"
checked 2 1
named 2 "U and V swapped (converted entries)" UV

same_as 3 "BT.709 coefficients"
checked 3 1
named 3 "BT.709 coefficients" YUV

same_as 4 "logical shift of negative sums"
checked 4 1
named 4 "logical shift of negative sums" UV

# One entry late: the first result is the stage's reset value, the rest are
# the model's, one line down.
"$variant_results" "the model" stimulus.txt | sed '$d' | { echo 000000; cat; } >5.expected
grep -v '^//' design5.results | cmp -s - 5.expected || fail "design 5 is not one entry late"
checked 5 1
grep -q "results look shifted by +1 entry" 5.check ||
  { cat 5.check; fail "design 5: the shift of one entry was not named"; }
echo "design 5: yuvconv-check finds the results shifted by one entry"

# Random single-bit faults: some on every component, and no cause named.
flips=$(grep -v '^//' design6.results | diff - 0.expected | grep -c '^<' || true)
[ "$flips" -gt 20 ] || fail "design 6 flipped only $flips values"
checked 6 1
if grep -q "explained by" 6.check; then cat 6.check; fail "design 6: a cause named for random faults"; fi
for c in Y U V; do
  grep -q "^$c: no known fault explains" 6.check || { cat 6.check; fail "design 6: no line for $c"; }
done
echo "design 6: $flips random faults, explained by no known fault"
echo "seeded faults in $simulator: all named"
