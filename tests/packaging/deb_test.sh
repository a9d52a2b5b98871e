#!/bin/sh
# Builds the Debian packages, checks their control data and how the files are
# split between them, unpacks them into a scratch root with dpkg -x, converts
# the example with the unpacked program, and builds C and CMake programs
# against the unpacked development files. With PYTHON (the one the module was
# built for; "none" when it was not), python3-yuvconv is checked and imported too.
# usage: deb_test.sh BUILD_DIR WORK_DIR SOURCE_DIR VERSION CPACK CMAKE CC CXX PYTHON
set -eu
build=$1 work=$2 source=$3 version=$4 cpack=$5 cmake=$6 cc=$7 cxx=$8 python=${9:-none}
all_packages="yuvconv libyuvconv1 libyuvconv-dev"
[ "$python" = none ] || all_packages="$all_packages python3-yuvconv"
rm -rf "$work"
if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
  echo "dpkg not found: the Debian package tests are skipped"
  exit 77
fi
mkdir -p "$work"
cd "$work"
fail() { echo "FAILED: $*"; exit 1; }

# A umask that lets the group write must not leak into the packages' modes.
(umask 002 && "$cpack" -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake") \
  >cpack.log 2>&1 || { cat cpack.log; fail "cpack"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=usr/lib/$multiarch
count=$(find packages -maxdepth 1 -name '*.deb' | wc -l)
expected_count=$(echo $all_packages | wc -w)
[ "$count" -eq "$expected_count" ] || fail "$count packages, not $expected_count: $(ls packages)"
for package in $all_packages; do
  deb=packages/${package}_${version}_$arch.deb
  [ -f "$deb" ] || fail "no $deb"
  dpkg-deb --contents "$deb" >"$package.contents"
  # Every file belongs to root, as dpkg installs it, with the usual modes.
  if grep -v ' root/root ' "$package.contents"; then fail "$package: files not owned by root"; fi
  if grep -v -E '^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x|lrwxrwxrwx) ' "$package.contents"; then
    fail "$package: unusual modes"
  fi
  awk '{ print $6 }' "$package.contents" | sed 's|^\./||' >"$package.files"
  dpkg -x "$deb" root
done

# has PACKAGE PATH...: the package holds each path. lacks PACKAGE PATTERN...:
# no file of the package matches any of the patterns (grep -E).
has() {
  package=$1; shift
  for path in "$@"; do grep -qx "$path" "$package.files" || fail "$package lacks $path"; done
}
lacks() {
  package=$1; shift
  for pattern in "$@"; do
    if grep -E "$pattern" "$package.files"; then fail "$package holds files matching $pattern"; fi
  done
}
for package in $all_packages; do
  has $package usr/share/doc/$package/copyright usr/share/doc/$package/changelog.gz
  cmp -s root/usr/share/doc/$package/copyright "$source/packaging/debian/copyright" ||
    fail "$package: copyright is not packaging/debian/copyright"
done
grep -q '^License: Expat' root/usr/share/doc/yuvconv/copyright || fail "the licence is not named"
has yuvconv usr/bin/yuvconv usr/share/man/man1/yuvconv.1.gz \
  usr/bin/yuvconv-check usr/share/man/man1/yuvconv-check.1.gz \
  usr/share/yuvconv/sv/yuvconv_model_pkg.sv usr/share/doc/yuvconv/examples/colours.txt \
  usr/bin/yuvconv-gen usr/share/man/man1/yuvconv-gen.1.gz
lacks yuvconv '^usr/lib/' '^usr/include/' '/yuvconv_pkg\.sv$'
has libyuvconv1 $lib/libyuvconv.so.1 $lib/libyuvconv.so.1.0.0
lacks libyuvconv1 '^usr/bin/' '^usr/include/' '^usr/share/man/' '\.a$' '\.so$' '/cmake/' '/pkgconfig/'
has libyuvconv-dev usr/include/yuvconv/yuvconv.h usr/include/yuvconv/yuvconv_version.h \
  usr/include/yuvconv/colour_conversion.h $lib/libyuvconv.so $lib/libyuvconv.a \
  $lib/libyuvconv_conversion.a $lib/pkgconfig/yuvconv.pc $lib/cmake/yuvconv/yuvconvConfig.cmake \
  $lib/cmake/yuvconv/yuvconvConfigVersion.cmake $lib/cmake/yuvconv/yuvconvTargets.cmake \
  usr/share/yuvconv/sv/yuvconv_pkg.sv
lacks libyuvconv-dev '^usr/bin/' '\.so\.' '^usr/share/man/' 'yuvconv_model_pkg\.sv$' '/examples/'
[ "$(readlink root/$lib/libyuvconv.so)" = libyuvconv.so.1 ] || fail "libyuvconv.so does not point at libyuvconv.so.1"
readelf -d root/$lib/libyuvconv.so.1.0.0 | grep -q 'SONAME.*\[libyuvconv\.so\.1\]' || fail "soname"
grep ' \./'"$lib"'/libyuvconv\.so\.1\.0\.0$' libyuvconv1.contents | grep -q '^-rw-r--r-- ' ||
  fail "the shared library is not mode 0644"

# The converter and the shared library load libc alone: the C++ runtime or
# the compiler's support library would more than double the converter's
# memory, and C programs link the library without them.
for binary in root/usr/bin/yuvconv root/$lib/libyuvconv.so.1.0.0; do
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  [ "$needed" = "libc.so.6 " ] || fail "$binary loads $needed"
done

# Stripped, compressed as Debian wants.
for binary in root/usr/bin/yuvconv root/usr/bin/yuvconv-check root/usr/bin/yuvconv-gen \
    root/$lib/libyuvconv.so.1.0.0; do
  if readelf -S "$binary" | grep -q -E ' \.(symtab|debug_info) '; then fail "$binary is not stripped"; fi
done
for gz in root/usr/share/man/man1/yuvconv.1.gz root/usr/share/man/man1/yuvconv-check.1.gz \
    root/usr/share/man/man1/yuvconv-gen.1.gz root/usr/share/doc/yuvconv/changelog.gz; do
  gzip -t "$gz" || fail "$gz is not gzip"
  # gzip -9n: no name, no time stamp (bytes 4 to 8), maximum compression (byte 9 is 2).
  header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
  case $header in
    1f8b0800000000000203) ;;
    *) fail "$gz: gzip header $header is not that of gzip -9n" ;;
  esac
done
for page in yuvconv yuvconv-check yuvconv-gen; do
  gzip -dc root/usr/share/man/man1/$page.1.gz | cmp -s - "$source/doc/$page.1" ||
    fail "the packaged manual page is not doc/$page.1"
done
gzip -dc root/usr/share/doc/yuvconv/changelog.gz | head -n 1 | grep -q "^yuvconv ($version) " ||
  fail "the changelog does not begin with version $version"

# Control data: the exact library version for -dev, the library's shlibs,
# symbols and ldconfig trigger, and no maintainer scripts.
field() { dpkg-deb --field "packages/${1}_${version}_$arch.deb" "$2"; }
[ "$(field libyuvconv-dev Depends)" = "libyuvconv1 (= $version)" ] ||
  fail "libyuvconv-dev depends on: $(field libyuvconv-dev Depends)"
field yuvconv Depends | grep -q '^libc6 (>= ' || fail "yuvconv depends on: $(field yuvconv Depends)"
for package in $all_packages; do
  [ "$(field $package Source)" = yuvconv ] || fail "$package: source is not yuvconv"
done
dpkg-deb --control packages/libyuvconv1_${version}_$arch.deb control
for file in control/*; do
  [ "$(stat -c %a "$file")" = 644 ] || fail "$file is mode $(stat -c %a "$file"), not 0644"
done
grep -qx 'activate-noawait ldconfig' control/triggers || fail "no ldconfig trigger"
grep -qx "libyuvconv 1 libyuvconv1 (>= $version)" control/shlibs || fail "shlibs: $(cat control/shlibs)"
for script in preinst postinst prerm postrm; do
  [ ! -e control/$script ] || fail "libyuvconv1 has a $script"
done
nm -D --defined-only root/$lib/libyuvconv.so.1.0.0 | awk '{ print " " $3 "@Base" }' | sort >exported
grep '^ ' control/symbols | awk '{ print " " $1 }' | sort | cmp -s - exported ||
  fail "the symbols file does not list the exported symbols: $(cat exported)"
if command -v dpkg-shlibdeps >/dev/null 2>&1; then
  # The library's Depends is written by hand; it must be what dpkg-shlibdeps gives.
  mkdir -p shlibdeps/debian
  printf 'Source: yuvconv\n\nPackage: libyuvconv1\nArchitecture: any\n' >shlibdeps/debian/control
  (cd shlibdeps && dpkg-shlibdeps -O "../root/$lib/libyuvconv.so.1.0.0" 2>/dev/null) >shlibdeps.out
  [ "$(sed -n 's/^shlibs:Depends=//p' shlibdeps.out)" = "$(field libyuvconv1 Depends)" ] ||
    fail "libyuvconv1 depends on $(field libyuvconv1 Depends), dpkg-shlibdeps says $(cat shlibdeps.out)"
fi

# The SystemVerilog examples, as in the source, where Debian puts examples.
examples=usr/share/doc/yuvconv/examples
find "$source/examples/systemverilog" -maxdepth 1 -type f | sed "s|^.*/|$examples/systemverilog/|" |
  sort >examples.source
grep "^$examples/systemverilog/." yuvconv.files | sort | cmp -s - examples.source ||
  fail "the packaged examples are not those of examples/systemverilog: $(grep "^$examples/" yuvconv.files)"
while read -r file; do
  cmp -s "root/$file" "$source/examples/systemverilog/${file##*/}" || fail "$file differs from the source"
done <examples.source
cmp -s root/$examples/colours.txt "$source/examples/colours.txt" || fail "colours.txt differs"
cmp -s root/usr/share/yuvconv/sv/yuvconv_model_pkg.sv "$source/sv/yuvconv_model_pkg.sv" ||
  fail "yuvconv_model_pkg.sv differs from the source"

# Every program of the package has its manual page, is named in the SEE ALSO
# of yuvconv(1) and in the changelog; the README's apt line installs every package.
gzip -dc root/usr/share/man/man1/yuvconv.1.gz | sed -n '/^\.SH SEE ALSO/,/^\.SH/p' |
  sed 's/\\-/-/g' >see_also
for program in $(sed -n 's|^usr/bin/||p' yuvconv.files); do
  has yuvconv usr/share/man/man1/$program.1.gz
  [ "$program" = yuvconv ] && continue
  grep -qx "\.BR $program (1)," see_also || grep -qx "\.BR $program (1)" see_also ||
    fail "yuvconv(1) SEE ALSO does not name $program(1)"
  gzip -dc root/usr/share/doc/yuvconv/changelog.gz | grep -qw -- "$program" ||
    fail "the changelog does not mention $program"
done
grep -o 'apt install [^`]*' "$source/README.md" | grep -o '\./build/[a-z0-9.+-]*_\*\.deb' |
  sed 's|^\./build/||; s|_\*\.deb$||' | sort -u >readme.packages
echo $all_packages | tr ' ' '\n' | sort >built.packages
[ -z "$(comm -23 built.packages readme.packages)" ] ||
  fail "the README's apt install lines lack: $(comm -23 built.packages readme.packages)"
[ -z "$(comm -13 built.packages readme.packages | grep -vx python3-yuvconv)" ] ||
  fail "the README's apt install lines name: $(comm -13 built.packages readme.packages)"

# Each -sv_lib in the docs names, without its .so, the link that
# libyuvconv-dev ships to the library of libyuvconv1, as a simulator would
# resolve it (the pkg-config form evaluated against the unpacked root).
sysroot_pkg_config() {
  PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/$lib/pkgconfig" pkg-config "$@"
}
sv_libs=0
for doc in README.md examples/systemverilog/README.md sv/yuvconv_pkg.sv doc/yuvconv.1; do
  sed 's/\\-/-/g' "$source/$doc" | grep -oE -- '-sv_lib ("[^"]*"|[^ `)"]+)' | sed 's/^-sv_lib //' |
    while read -r name; do
      case $name in
        /*) so=root$name.so; has libyuvconv-dev "${name#/}.so" ;;
        '"$(pkg-config '*) command -v pkg-config >/dev/null 2>&1 || continue
          so=$(eval "printf '%s' $(printf '%s' "$name" | sed 's/pkg-config/sysroot_pkg_config/')").so ;;
        *) fail "$doc: -sv_lib $name names no installed file" ;;
      esac
      [ "$(readlink -f "$so")" = "$(readlink -f root/$lib/libyuvconv.so.1)" ] ||
        fail "$doc: -sv_lib $name does not lead to libyuvconv.so.1"
    done
  sv_libs=$((sv_libs + $(grep -c -- '-sv_lib' "$source/$doc" || true)))
done
[ "$sv_libs" -gt 0 ] || fail "no -sv_lib in the docs"

# The unpacked program converts the example.
root/usr/bin/yuvconv "$source/examples/colours.txt" colours.yuv
cmp colours.yuv "$source/tests/fixtures/colours.expected" || fail "the packaged program converted wrongly"
root/usr/bin/yuvconv-check "$source/examples/colours.txt" colours.yuv >check.out ||
  fail "the packaged checker: $(cat check.out)"
root/usr/bin/yuvconv-gen corners -o corners.txt && root/usr/bin/yuvconv-gen --cover --require-all corners.txt >cover.out ||
  fail "the packaged generator: $(cat cover.out)"

# The development files work from where they are unpacked: pkg-config (with
# the root as its sysroot) and the CMake package.
if command -v pkg-config >/dev/null 2>&1; then
  # shellcheck disable=SC2046
  PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/$lib/pkgconfig" \
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o c_program "$source/tests/c_api/c_api_test.c" \
    $(PKG_CONFIG_SYSROOT_DIR="$work/root" PKG_CONFIG_LIBDIR="$work/root/$lib/pkgconfig" \
      pkg-config --cflags --libs yuvconv)
  LD_LIBRARY_PATH="$work/root/$lib" ./c_program table "$version" | grep -qx "version $version, examples ok" ||
    fail "the C program against the packages"
  rm -f table
fi
"$cmake" -S "$source/tests/consumer" -B consumer -DCMAKE_PREFIX_PATH="$work/root/usr" \
  -DCMAKE_CXX_COMPILER="$cxx" >consumer.log 2>&1 && "$cmake" --build consumer >>consumer.log 2>&1 ||
  { cat consumer.log; fail "the consumer project against the packages"; }
consumer/expected_values | grep -q "consumer ok" || fail "the C++ consumer"
consumer/c_interface_values | grep -q "c interface ok" || fail "the C consumer"
# The Python module: in Debian's folder for Python packages, stripped, not
# linked with libpython (the interpreter provides it), depending on the
# Python it was built for and NumPy, and importable from where it is unpacked.
if [ "$python" != none ]; then
  modules=usr/lib/python3/dist-packages/yuvconv
  extension=_yuvconv$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
  has python3-yuvconv $modules/__init__.py $modules/__init__.pyi $modules/py.typed $modules/$extension
  lacks python3-yuvconv '^usr/bin/' '^usr/include/' '__pycache__' '\.pyc$' '^usr/lib/x86_64'
  grep ' \./'"$modules/$extension"'$' python3-yuvconv.contents | grep -q '^-rw-r--r-- ' ||
    fail "the extension is not mode 0644"
  if readelf -S "root/$modules/$extension" | grep -q -E ' \.(symtab|debug_info) '; then
    fail "the extension is not stripped"
  fi
  if readelf -d "root/$modules/$extension" | grep -q 'NEEDED.*libpython'; then
    fail "the extension is linked with libpython"
  fi
  python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  depends=$(field python3-yuvconv Depends)
  case $depends in
    *"python3 (>= $python_version~), python3 (<< "*"python3-numpy"*"libstdc++6"*) ;;
    *) fail "python3-yuvconv depends on: $depends" ;;
  esac
  PYTHONPATH="$work/root/usr/lib/python3/dist-packages" "$python" -c '
import sys, numpy, yuvconv
assert yuvconv.__file__.startswith(sys.argv[1]), yuvconv.__file__
assert yuvconv.__version__ == sys.argv[2], yuvconv.__version__
print(yuvconv.rgb_to_yuv(numpy.array([[255, 0, 0]], dtype=numpy.uint8)).tolist())
' "$work/root/" "$version" >python.out 2>&1 || fail "the packaged module: $(cat python.out)"
  [ "$(cat python.out)" = "[[81, 91, 240]]" ] || fail "the packaged module converted: $(cat python.out)"
fi
echo "packages built, split and unpacked; the program, the development files and the Python module work"
