#!/usr/bin/env bash
# Checks the manual page:
#   check-manpage.sh rzsaver.6 [RZSAVER [BUNDLE_DIR]]
# groff and mandoc format it without a warning; it documents every stored settings key, the environment
# variables the saver reads and the exit statuses. With RZSAVER: every option `rzsaver --help`
# lists is in the page. With BUNDLE_DIR: the settings file it names carries the bundle's
# identifier. Exit 77 (skipped) when groff or mandoc is not installed.
set -euo pipefail
page=$1
rzsaver=${2:-}
bundle=${3:-}
fail() { echo "check-manpage: FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "check-manpage: skipped: groff is not installed (groff-base)"; exit 77; }

command -v mandoc >/dev/null || { echo "check-manpage: skipped: mandoc is not installed"; exit 77; }

# Any warning of either formatter fails: groff's (every kind), and mandoc's lint at warning level
# and above (its style notes, such as long source lines, are not warnings).
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
warnings=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc warns: $warnings"
[ -z "$warnings" ] || fail "mandoc warns: $warnings"
# Plain text, one long line per paragraph and no hyphenation, so words can be searched for.
text=$(groff -man -Tascii -rLL=400n -rHY=0 -P-cbou "$page" 2>/dev/null)
has() { grep -qF -- "$1" <<<"$text"; }

for key in "Increment" "Rings" "Damping coefficient" "Step value" "Real time" "Camera X" \
           "Camera Y" "Camera Z" "Inner tesselations" "Outer tesselations" "Size" "Fill mode" \
           "Interior camera" "Shadow" "Antialias" "Show clock" "Use defaults"; do
  grep -qE -- "^ +(.*, )?$key(,| |$)" <<<"$text" || fail "the settings key \"$key\" has no entry"
done
for var in DISPLAY XSCREENSAVER_WINDOW XDG_CONFIG_HOME HOME LC_ALL LC_MESSAGES LANG GDK_SCALE \
           RZSAVER_TRACE RZSAVER_PLAIN_DRAWING; do
  grep -qE -- "^ +(.*, )?$var(,| |$)" <<<"$text" || fail "the environment variable $var has no entry"
done
section=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text")
for status in 0 1 2; do
  grep -qE "^ +$status( |$)" <<<"$section" || fail "exit status $status is not described"
done

if [ -n "$rzsaver" ] && [ -x "$rzsaver" ]; then
  options=$("$rzsaver" --help 2>&1 | grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z-]*[a-z]' | grep -oE -- '--?[a-z-]+' | sort -u)
  [ -n "$options" ] || fail "rzsaver --help lists no options"
  for o in $options; do
    grep -qE -- "(^|[^[:alnum:]-])$o([^[:alnum:]-]|$)" <<<"$text" || fail "option $o of rzsaver --help is not in the page"
  done
else
  echo "check-manpage: skipping the option check: rzsaver is not built"
fi

if [ -n "$bundle" ] && [ -f "$bundle/Info.conf" ]; then
  id=$(sed -n 's/^ *CFBundleIdentifier *= *//p' "$bundle/Info.conf" | tr -d '[:space:]')
  [ -n "$id" ] || fail "$bundle/Info.conf has no CFBundleIdentifier"
  has "saverkit/$id.conf" || fail "the page does not name the settings file saverkit/$id.conf"
else
  echo "check-manpage: skipping the settings file name: the bundle is not built"
fi
echo "check-manpage: ok"
