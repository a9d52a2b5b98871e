#!/bin/sh
# The manual page renders, and without a single warning, and says what it
# must (a text that it renders, by default yuvconv's open failure).
set -e
page="$1"
text="${2:-FILE OPEN ERROR!}"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
MANWIDTH=80 man -l "$page" | grep -qF -- "$text"
