#!/bin/sh
# The plain SystemVerilog model as installed (share/yuvconv/sv), compiled as
# users compile it: in Verilator against the C library through DPI-C on all
# 2^24 RGB triples, in Icarus Verilog on the corners list of yuvconv-gen and
# on a generated list against the lists that yuvconv wrote for them.
# usage: model_test.sh verilator|icarus PREFIX LIBDIR WORK_DIR MAKE_STIMULUS SOURCE_DIR
set -eu
simulator=$1 prefix=$2 libdir=$3 work=$4 make_stimulus=$5 source=$6
fail() { echo "FAILED: $*"; exit 1; }
svdir=$prefix/share/yuvconv/sv
rm -rf "$work"
mkdir -p "$work"
cd "$work"
case $simulator in
  verilator)
    if ! command -v verilator >/dev/null 2>&1; then
      echo "verilator not found: the test is skipped"
      exit 77
    fi
    verilator --binary -Wall --top-module model_exhaustive "$svdir/yuvconv_pkg.sv" \
      "$svdir/yuvconv_model_pkg.sv" "$source/tests/simulation/model_exhaustive.sv" \
      -LDFLAGS "-L$prefix/$libdir -lyuvconv" >build.log 2>&1 ||
      { cat build.log; fail "verilator could not build the comparison"; }
    LD_LIBRARY_PATH="$prefix/$libdir" ./obj_dir/Vmodel_exhaustive >run.log 2>&1 ||
      { cat run.log; fail "the model differs from the C library"; }
    grep -qx "model_exhaustive: PASS: 16777216 triples agree" run.log ||
      { cat run.log; fail "no summary of all triples agreeing"; }
    echo "Verilator: yuvconv_model_pkg equals the C library on all 16777216 triples"
    ;;
  icarus)
    if ! command -v iverilog >/dev/null 2>&1 || ! command -v vvp >/dev/null 2>&1; then
      echo "iverilog not found: the test is skipped"
      exit 77
    fi
    iverilog -g2012 -Wall -o model_list.vvp "$svdir/yuvconv_model_pkg.sv" \
      "$source/tests/simulation/model_list.sv" >build.log 2>&1 ||
      { cat build.log; fail "iverilog could not compile the model"; }
    [ ! -s build.log ] || { cat build.log; fail "iverilog warned"; }
    # on_list NAME: the model against yuvconv on NAME.txt, and one value wrong.
    on_list() {
      name=$1
      "$prefix/bin/yuvconv" "$name.txt" "$name.expected"
      lines=$(grep -vc '^//' "$name.txt")
      vvp -n model_list.vvp +stimulus="$name.txt" +expected="$name.expected" >"$name.log" 2>&1 ||
        { cat "$name.log"; fail "$name: the model differs from yuvconv"; }
      grep -qx "model_list: PASS: $lines lines agree" "$name.log" ||
        { cat "$name.log"; fail "$name: no summary of $lines lines agreeing"; }
      awk '!/^\/\// { if (n++ == 7) { print "00_00_00"; next } } { print }' "$name.expected" \
        >"$name.wrong"
      if vvp -n model_list.vvp +stimulus="$name.txt" +expected="$name.wrong" >"$name.wrong.log" 2>&1
      then
        cat "$name.wrong.log"
        fail "$name: a wrong value passed"
      fi
      grep -q "^difference at 7: " "$name.wrong.log" ||
        { cat "$name.wrong.log"; fail "$name: the wrong line was not named"; }
      echo "Icarus: yuvconv_model_pkg equals yuvconv on all $lines lines of $name.txt"
    }
    "$prefix/bin/yuvconv-gen" corners -o corners.txt
    on_list corners
    "$make_stimulus" >generated.txt
    on_list generated
    ;;
  *) fail "simulator: verilator or icarus, not $simulator" ;;
esac
