#!/bin/sh
# The example testbench, built by Verilator against an installed copy of the
# library through pkg-config, run on the shipped example and on a generated
# list; and run on wrong lists, where it must fail and name the line. The
# results it writes with $writememh are checked with the installed
# yuvconv-check, as the example's README shows.
# usage: verilator_test.sh PREFIX LIBDIR WORK_DIR YUVCONV MAKE_STIMULUS SOURCE_DIR
set -eu
prefix=$1 libdir=$2 work=$3 yuvconv=$4 make_stimulus=$5 source=$6
# No results of an earlier run may outlive this one (the Icarus test reads them).
rm -rf "$work"
if ! command -v verilator >/dev/null 2>&1; then
  echo "verilator not found: the Verilator testbench tests are skipped"
  exit 77
fi
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
mkdir -p "$work"
cd "$work"

fail() { echo "FAILED: $*"; exit 1; }
data_lines() { grep -vc '^//' "$1"; }
checker="$prefix/bin/yuvconv-check"

svdir=$(pkg-config --variable=svdir yuvconv)
model_libdir=$(pkg-config --variable=libdir yuvconv)
verilator --binary -Wall --top-module yuvconv_tb \
  -CFLAGS "$(pkg-config --cflags yuvconv)" \
  -LDFLAGS "$(pkg-config --libs yuvconv) -Wl,-rpath,$model_libdir" \
  "$svdir/yuvconv_pkg.sv" "$source/examples/systemverilog/yuvconv_tb.sv" >build.log 2>&1 ||
  { cat build.log; fail "verilator could not build the testbench"; }
tb=./obj_dir/Vyuvconv_tb
readelf -d "$tb" | grep -q 'NEEDED.*\[libyuvconv\.so\.1\]' ||
  fail "the testbench does not load libyuvconv.so.1"

# A list the testbench must pass, every line; the model's results, written
# with $writememh, are yuvconv's output lines without comments and underscores.
passes() {
  name=$1 stimulus=$2
  "$yuvconv" "$stimulus" "$name.yuv"
  "$tb" +stimulus="$stimulus" +expected="$name.yuv" +results="$name.results" >"$name.log" 2>&1 ||
    { cat "$name.log"; fail "$name: the testbench failed"; }
  lines=$(data_lines "$stimulus")
  grep -qx "yuvconv_tb: PASS: $lines lines, 0 mismatches" "$name.log" ||
    { cat "$name.log"; fail "$name: no summary of $lines lines passed"; }
  grep -v '^//' "$name.yuv" | tr -d _ | cmp -s - "$name.results" ||
    fail "$name: the model's results differ from yuvconv's output"
  "$checker" "$stimulus" "$name.results" >"$name.check" 2>&1 ||
    { cat "$name.check"; fail "$name: yuvconv-check found the results wrong"; }
  grep -qx "$lines entries compared, 0 mismatches" "$name.check" ||
    { cat "$name.check"; fail "$name: yuvconv-check did not compare $lines entries"; }
  echo "$name: $lines lines passed, and yuvconv-check agrees"
}

# A list the testbench must fail, saying so in its summary and in its status.
fails() {
  name=$1 stimulus=$2 expected=$3 says=$4
  if "$tb" +stimulus="$stimulus" +expected="$expected" >"$name.log" 2>&1; then
    cat "$name.log"
    fail "$name: the testbench passed a wrong list"
  fi
  grep -q "^yuvconv_tb: FAIL: " "$name.log" || { cat "$name.log"; fail "$name: no FAIL summary"; }
  grep -q "$says" "$name.log" || { cat "$name.log"; fail "$name: it did not say: $says"; }
  echo "$name: failed as it must"
}

passes colours "$source/examples/colours.txt"
"$make_stimulus" >generated.txt
[ "$(data_lines generated.txt)" -gt 10000 ] || fail "the generated list is too short"
passes generated generated.txt

# One value wrong in the middle, the last line missing, an extra line.
awk '!/^\/\// { if (n++ == 100) { print "00_00_00"; next } } { print }' generated.yuv >one_wrong.yuv
fails one_wrong generated.txt one_wrong.yuv "^mismatch at 100: "
# The results with that value wrong: yuvconv-check names its line in both files.
awk 'NR == 101 { print "000000"; next } { print }' generated.results >one_wrong.results
status=0
"$checker" generated.txt one_wrong.results >one_wrong.check 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat one_wrong.check; fail "yuvconv-check gave status $status for a wrong value"; }
stimulus_line=$(awk '!/^\/\// { if (n++ == 100) { print NR; exit } }' generated.txt)
grep -q "^101: stimulus line $stimulus_line: expected .*, got 00_00_00 (" one_wrong.check &&
  grep -qx "$(data_lines generated.txt) entries compared, 1 mismatch" one_wrong.check ||
  { cat one_wrong.check; fail "yuvconv-check did not explain the wrong value"; }
echo "one_wrong: yuvconv-check named results line 101, stimulus line $stimulus_line"
sed '$d' generated.yuv >short.yuv
fails short generated.txt short.yuv "$(data_lines generated.txt) stimulus lines, $(data_lines short.yuv) expected lines"
{ cat generated.yuv; echo "10_80_80"; } >long.yuv
fails long generated.txt long.yuv "$(data_lines long.yuv) expected lines"
: >empty.txt
fails empty empty.txt empty.txt "0 stimulus lines"
echo "Verilator testbench: all passed"
