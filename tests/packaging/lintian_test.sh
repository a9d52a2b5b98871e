#!/bin/sh
# lintian, Debian's own checks, on the packages the package test built: no
# error and no warning.
# usage: lintian_test.sh PACKAGES_DIR
set -eu
packages=$1
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian not found: the lintian test is skipped"
  exit 77
fi
set -- "$packages"/*.deb
[ -f "$1" ] || { echo "FAILED: no packages in $packages"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
lintian --display-info --fail-on error,warning "$@" >"$log" 2>&1 || status=$?
cat "$log"
if [ $status -ne 0 ] || grep -q '^[EW]: ' "$log"; then
  echo "FAILED: lintian reported errors or warnings"
  exit 1
fi
echo "lintian: no error, no warning on $*"
