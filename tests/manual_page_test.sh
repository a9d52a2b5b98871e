#!/bin/sh
# The manual page renders, and without a single warning.
set -e
page="$1"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
MANWIDTH=80 man -l "$page" | grep -q "FILE OPEN ERROR!"
