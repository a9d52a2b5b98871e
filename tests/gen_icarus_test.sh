#!/bin/sh
# Icarus Verilog's $readmemh reads what yuvconv-gen writes to the values that
# its entries hold: a list in other spellings rewritten by --canonical
# (short lines, blanks, 0x, signs, flags with higher bits, comment lines of
# one '/'), and the corners list.
# usage: gen_icarus_test.sh YUVCONV_GEN WORK_DIR
set -eu
gen=$1 work=$2
if ! command -v iverilog >/dev/null 2>&1 || ! command -v vvp >/dev/null 2>&1; then
  echo "iverilog not found: the Icarus Verilog test is skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

# Each word as flag_RR_GG_BB: the flag in bits 55 to 24 (all 32 of its bits).
cat >read_list.v <<'VERILOG'
module read_list;
  reg [55:0] words[0:65535];
  integer i, n;
  initial begin
    if (!$value$plusargs("n=%d", n)) $fatal(1, "no +n");
    $readmemh("list.txt", words, 0, n - 1);
    for (i = 0; i < n; i = i + 1)
      $display("%0h_%02h_%02h_%02h", words[i][55:24], words[i][23:16], words[i][15:8], words[i][7:0]);
    $finish;
  end
endmodule
VERILOG
iverilog -g2012 -Wall -o read_list.vvp read_list.v

check() {
  what=$1
  n=$(grep -vc '^//' list.txt)
  vvp -n read_list.vvp +n="$n" >read.log 2>&1 || { cat read.log; fail "$what: vvp"; }
  if grep -qi 'warning\|error' read.log; then cat read.log; fail "$what: \$readmemh complained"; fi
  grep -v '^//' list.txt >want.txt
  grep -v -e '^VCD' -e '^read_list.v:' read.log >got.txt
  cmp -s want.txt got.txt || { diff want.txt got.txt | head; fail "$what: \$readmemh read other values"; }
  echo "$what: \$readmemh read all $n entries as written"
}

printf '%s\n' '// a list in other spellings' '1 ff 80 00' '0x1_0XFF_0_0' '0_10' '' '/ one slash' \
  '/* not a block comment' '  2 -1 0x7f' '100_ab_cd_ef' '-1' '1 2 3 4 5' 'ffffff01_0_0_0' >mixed.txt
printf '7' >>mixed.txt
"$gen" --canonical mixed.txt list.txt || fail "--canonical"
grep -qx '//\* not a block comment' list.txt && grep -qx '// one slash' list.txt ||
  fail "the comments of one slash were not made // comments"
check "the canonical rewriting"
# The values the rewriting holds for the mixed list, as yuvconv reads it.
cat >values.txt <<'VALUES'
1_ff_80_00
1_ff_00_00
0_10_00_00
0_10_00_00
2_ff_7f_00
100_ab_cd_ef
ffffffff_ab_cd_ef
1_02_03_04
ffffff01_00_00_00
7_00_00_00
VALUES
cmp -s values.txt want.txt || { diff values.txt want.txt; fail "the rewriting holds other values"; }

"$gen" corners -o list.txt || fail "corners"
check "corners"
"$gen" random -n 3000 --pass-through 20 -o list.txt || fail "random"
check "random with pass-through entries"
