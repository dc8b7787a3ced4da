#!/usr/bin/env bash
# Checks the desktop entry and its icon:
#   check-desktop-entry.sh rzsaver.desktop rzsaver.svg
# desktop-file-validate accepts the entry, it starts the installed program in a window (no mode
# option, no terminal), and the icon it names is the SVG shipped beside it, well formed.
# Exit 77 (skipped) when desktop-file-validate is not installed.
set -euo pipefail
entry=$1
icon=$2
fail() { echo "check-desktop-entry: FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null \
  || { echo "check-desktop-entry: skipped: desktop-file-validate is not installed (desktop-file-utils)"; exit 77; }

out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Exec)" = rzsaver ] || fail "Exec must run plain rzsaver (a window), not '$(value Exec)'"
[ "$(value Terminal)" = false ] || fail "the entry must not ask for a terminal"
[ "$(value Icon).svg" = "$(basename "$icon")" ] || fail "Icon '$(value Icon)' is not $(basename "$icon")"
if command -v xmllint >/dev/null; then
  xmllint --noout "$icon" || fail "$icon is not well-formed XML"
  [ "$(xmllint --xpath 'local-name(/*)' "$icon")" = svg ] || fail "$icon is not an SVG image"
fi
echo "check-desktop-entry: ok"
