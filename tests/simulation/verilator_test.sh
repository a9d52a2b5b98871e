#!/bin/sh
# The example testbench built and run by the very commands its README gives,
# as a user runs them: against the Debian packages (unpacked with dpkg -x,
# pkg-config and the compiler pointed at the root as they would see /usr) or
# against an install in a prefix (set up as the README says). Then run on the
# shipped example and on a generated list; on wrong lists, where it must fail
# and name the line; and with a results file that cannot be written whole,
# which it must notice. The results it writes with $writememh are checked with
# the installed yuvconv-check. The README.md and the manual page give the same
# command.
# usage: verilator_test.sh debian ROOT LIBDIR WORK_DIR MAKE_STIMULUS SOURCE_DIR
#        verilator_test.sh prefix PREFIX LIBDIR WORK_DIR MAKE_STIMULUS SOURCE_DIR
set -eu
where=$1 location=$2 libdir=$3 work=$4 make_stimulus=$5 source=$6
# No results of an earlier run may outlive this one (the Icarus test reads them).
rm -rf "$work"
if ! command -v verilator >/dev/null 2>&1; then
  echo "verilator not found: the Verilator testbench tests are skipped"
  exit 77
fi
if ! command -v pkg-config >/dev/null 2>&1; then
  echo "pkg-config not found: the Verilator testbench tests are skipped"
  exit 77
fi
fail() { echo "FAILED: $*"; exit 1; }
data_lines() { grep -vc '^//' "$1"; }
# block FILE HEADING: the first fenced block after the line HEADING.
block() {
  awk -v heading="$2" '$0 == heading { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    found && inside' "$1"
}
# The verilator command of a text, its continued lines joined.
verilator_command() {
  sed -n '/^ *verilator /,/[^\\]$/p' | sed 's/\\$//' | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'
}
mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR LIBRARY_PATH LD_LIBRARY_PATH

case $where in
  debian)
    # What a user gets from the packages under /usr: pkg-config prints no
    # flags for the system's own folders, the compiler and the loader search
    # them unasked. The root stands in for /usr, no more.
    root=$location
    if [ ! -d "$root/usr/bin" ]; then
      echo "no unpacked Debian packages in $root (dpkg missing?): the test is skipped"
      exit 77
    fi
    examples=$root/usr/share/doc/yuvconv/examples/systemverilog
    export PATH="$root/usr/bin:$PATH"
    export PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$root/usr/$libdir/pkgconfig"
    export PKG_CONFIG_SYSTEM_INCLUDE_PATH="$root/usr/include"
    export PKG_CONFIG_SYSTEM_LIBRARY_PATH="$root/usr/$libdir"
    export LIBRARY_PATH="$root/usr/$libdir" LD_LIBRARY_PATH="$root/usr/$libdir"
    [ -z "$(pkg-config --cflags yuvconv | tr -d ' ')" ] ||
      fail "pkg-config gives flags for the packages: $(pkg-config --cflags yuvconv)"
    [ "$(pkg-config --libs yuvconv | tr -d ' ')" = -lyuvconv ] ||
      fail "pkg-config gives for the packages: $(pkg-config --libs yuvconv)"
    ;;
  prefix)
    # As the example's README says for a prefix P.
    examples=$source/examples/systemverilog
    block "$examples/README.md" "tell pkg-config and the loader where it is, then run the same commands:" |
      sed "s|P/lib/x86_64-linux-gnu|$location/$libdir|g; s|P/|$location/|g" >prefix.sh
    grep -q "PKG_CONFIG_PATH=$location/" prefix.sh || fail "no PKG_CONFIG_PATH for a prefix in the README"
    . ./prefix.sh
    ;;
  *) fail "where: debian or prefix, not $where" ;;
esac
command -v yuvconv | grep -q "^$location/" || fail "yuvconv is not the installed one"

# The README's commands, in a copy of the example folder, on the example list.
block "$examples/README.md" "in a copy of this folder:" >readme.sh
verilator_command <readme.sh >readme.command
[ -s readme.command ] || fail "no verilator command in the example's README"
mkdir readme
cp "$examples/yuvconv_tb.sv" readme/
cp "$source/examples/colours.txt" readme/stimulus.txt
(cd readme && sh -eu ../readme.sh) >readme.log 2>&1 ||
  { cat readme.log; fail "the README's commands failed"; }
grep -qx "yuvconv_tb: PASS: $(data_lines readme/stimulus.txt) lines, 0 mismatches" readme.log ||
  { cat readme.log; fail "the README's commands did not pass the example"; }
tb=$work/readme/obj_dir/Vyuvconv_tb
readelf -d "$tb" | grep -q 'NEEDED.*\[libyuvconv\.so\.1\]' ||
  fail "the testbench does not load libyuvconv.so.1"
if readelf -d "$tb" | grep -q -E 'RPATH|RUNPATH'; then fail "the testbench has a run path"; fi
# The same command in README.md and in the manual page.
verilator_command <"$source/README.md" | cmp -s - readme.command ||
  fail "README.md gives another command: $(verilator_command <"$source/README.md")"
if command -v man >/dev/null 2>&1; then
  MANWIDTH=200 man -l "$source/doc/yuvconv.1" 2>/dev/null | verilator_command | cmp -s - readme.command ||
    fail "the manual page gives another command"
fi
echo "$where: the README's commands built the testbench and passed the example; the docs give the same"
checker=yuvconv-check

# A list the testbench must pass, every line; the model's results, written
# with $writememh, are yuvconv's output lines without comments and underscores.
passes() {
  name=$1 stimulus=$2
  yuvconv "$stimulus" "$name.yuv"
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

# A run the testbench must fail, saying so in its summary and in its status.
fails() {
  name=$1 says=$2
  shift 2
  if "$tb" "$@" >"$name.log" 2>&1; then
    cat "$name.log"
    fail "$name: the testbench passed"
  fi
  if grep -q "PASS" "$name.log"; then cat "$name.log"; fail "$name: it said PASS"; fi
  grep -q -- "$says" "$name.log" || { cat "$name.log"; fail "$name: it did not say: $says"; }
  echo "$name: failed as it must"
}

passes colours "$source/examples/colours.txt"
"$make_stimulus" >generated.txt
[ "$(data_lines generated.txt)" -gt 10000 ] || fail "the generated list is too short"
passes generated generated.txt
lines=$(data_lines generated.txt)

# One value wrong in the middle, the last line missing, an extra line.
awk '!/^\/\// { if (n++ == 100) { print "00_00_00"; next } } { print }' generated.yuv >one_wrong.yuv
fails one_wrong "^mismatch at 100: " +stimulus=generated.txt +expected=one_wrong.yuv
# The results with that value wrong: yuvconv-check names its line in both files.
awk 'NR == 101 { print "000000"; next } { print }' generated.results >one_wrong.results
status=0
"$checker" generated.txt one_wrong.results >one_wrong.check 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat one_wrong.check; fail "yuvconv-check gave status $status for a wrong value"; }
stimulus_line=$(awk '!/^\/\// { if (n++ == 100) { print NR; exit } }' generated.txt)
grep -q "^101: stimulus line $stimulus_line ([0-9a-f_]*): expected .*, got 00_00_00 (" one_wrong.check &&
  grep -qx "$lines entries compared, 1 mismatch" one_wrong.check ||
  { cat one_wrong.check; fail "yuvconv-check did not explain the wrong value"; }
echo "one_wrong: yuvconv-check named results line 101, stimulus line $stimulus_line"
sed '$d' generated.yuv >short.yuv
fails short "^yuvconv_tb: FAIL: $lines stimulus lines, $(data_lines short.yuv) expected lines" \
  +stimulus=generated.txt +expected=short.yuv
{ cat generated.yuv; echo "10_80_80"; } >long.yuv
fails long "^yuvconv_tb: FAIL: .* $(data_lines long.yuv) expected lines" \
  +stimulus=generated.txt +expected=long.yuv
: >empty.txt
fails empty "^yuvconv_tb: FAIL: 0 stimulus lines" +stimulus=empty.txt +expected=empty.txt

# Results that cannot be written whole: $writememh says nothing, the read-back
# must. A file size limit stops the write part way, as a full disk does (with
# SIGXFSZ ignored, the write fails with EFBIG); /dev/full takes nothing; a
# folder that does not exist cannot hold the file.
(trap '' XFSZ && ulimit -f 16 &&
  fails file_size_limit "^yuvconv_tb: cut.results does not read back as written" \
    +stimulus=generated.txt +expected=generated.yuv +results=cut.results)
[ "$(wc -c <cut.results)" -lt "$(wc -c <generated.results)" ] || fail "the file size limit did not cut the results"
fails dev_full "" +stimulus=generated.txt +expected=generated.yuv +results=/dev/full
fails no_folder "" +stimulus=generated.txt +expected=generated.yuv +results=no/such/folder.results
echo "Verilator testbench ($where): all passed"
