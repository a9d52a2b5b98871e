#!/bin/sh
# The header compiled as C99 (and as C++), a C program linked through
# pkg-config against an installed prefix, and with the static library; each
# checks the version and the worked examples, and its table of all 2^24
# triples is compared with the C++ functions.
# usage: c_api_test.sh PREFIX LIBDIR WORK_DIR CC CXX COMPARE SOURCE_DIR VERSION
set -eu
prefix=$1 libdir=$2 work=$3 cc=$4 cxx=$5 compare=$6 source=$7 version=$8
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

[ "$(pkg-config --variable=prefix yuvconv)" = "$prefix" ] ||
  fail "pkg-config's prefix is $(pkg-config --variable=prefix yuvconv), not $prefix"
model_libdir=$(pkg-config --variable=libdir yuvconv)
strict="-std=c99 -Wall -Wextra -pedantic -Werror"

# shellcheck disable=SC2046,SC2086 # pkg-config's words are separate flags
"$cc" $strict -o c_api_shared "$source/tests/c_api/c_api_test.c" \
  $(pkg-config --cflags --libs yuvconv) -Wl,-rpath,"$model_libdir"
readelf -d c_api_shared | grep -q 'NEEDED.*\[libyuvconv\.so\.1\]' ||
  fail "the program does not load libyuvconv.so.1"
# shellcheck disable=SC2046,SC2086
"$cc" $strict -o c_api_static "$source/tests/c_api/c_api_test.c" \
  $(pkg-config --cflags yuvconv) "$model_libdir/libyuvconv.a"
if readelf -d c_api_static | grep -q 'NEEDED.*\[lib\(yuvconv\|stdc++\)'; then
  fail "the statically linked program loads the library or the C++ runtime"
fi
# shellcheck disable=SC2046
echo '#include <yuvconv/yuvconv.h>' |
  "$cxx" -x c++ -fsyntax-only -Wall -Wextra -pedantic -Werror $(pkg-config --cflags yuvconv) -

for program in c_api_shared c_api_static; do
  ./$program table "$version" >$program.log || { cat $program.log; fail "$program failed"; }
  cat $program.log
  grep -qx "version $version, examples ok" $program.log || fail "$program: not version $version"
  "$compare" table || fail "$program: the C interface differs from the C++ functions"
  rm -f table
done
