#!/usr/bin/env bash
# Checks that mandoc parses the date of the manual page's title line (.TH), as lintian and man-db
# users see it:   check-manpage-date.sh rzsaver.6
# Only the title line is checked, so the page's text is judged by check-manpage.sh alone.
# Exit 77 (skipped) when mandoc is not installed.
set -euo pipefail
command -v mandoc >/dev/null || { echo "check-manpage-date: skipped: mandoc is not installed"; exit 77; }
th=$(grep -m1 '^\.TH ' "$1") || { echo "check-manpage-date: FAIL: $1 has no .TH line" >&2; exit 1; }
page=$(printf '%s\n.SH NAME\nx \\- y\n' "$th")
messages=$(mandoc -Tlint -Wwarning <<<"$page" 2>&1) \
  || { echo "check-manpage-date: FAIL: mandoc: $messages" >&2; exit 1; }
echo "check-manpage-date: ok ($th)"
