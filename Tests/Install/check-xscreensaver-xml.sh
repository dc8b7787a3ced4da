#!/usr/bin/env bash
# Checks the XScreenSaver settings description against the host that runs it:
#   check-xscreensaver-xml.sh rzsaver.xml [RZSAVER]
# Always: the file is well formed and has the parts the settings dialog needs (name, label, gl,
# the fixed command --root --no-stored-settings, a frame-rate slider and a frame-rate box like the
# collection's, a description, unique ids, number ranges that hold their defaults and whose ends
# survive the tool's three decimals, one plain option in every select). With RZSAVER: every
# argument the dialog can pass (each number at its low, default and high end as the tool writes
# it, each boolean and select option) is accepted by the fixed command; a number left at its
# default, which the dialog does not pass, means the same as the host's own default; and the
# fixed options are ones the host documents. The display test HostDisplay.DescriptionsCommandLines
# runs each of them in a preview window. Exit 77 (skipped) when no host is given.
set -euo pipefail
xml=$1
rzsaver=${2:-}
fail() { echo "check-xscreensaver-xml: FAIL: $*" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "check-xscreensaver-xml: xmllint is not installed (libxml2-utils)"; exit 77; }

xmllint --noout "$xml" || fail "$xml is not well-formed XML"
xp() { xmllint --xpath "$1" "$xml" 2>/dev/null || true; }
count() { xp "count($1)"; }

[ "$(xp 'name(/*)')" = screensaver ] || fail "the root element is not <screensaver>"
[ "$(xp 'string(/screensaver/@name)')" = rzsaver ] || fail "screensaver name is not \"rzsaver\""
[ -n "$(xp 'string(/screensaver/@_label)')" ] || fail "the screensaver has no _label"
[ "$(xp 'string(/screensaver/@gl)')" = yes ] || fail "the screensaver is not marked gl=\"yes\""
fixed=()
for ((i = 1; i <= $(count '/screensaver/command'); i++)); do fixed+=("$(xp "string((/screensaver/command)[$i]/@arg)")"); done
[ "${fixed[*]}" = "--root --no-stored-settings" ] || fail "the fixed command is '${fixed[*]}', not '--root --no-stored-settings'"
[ "$(count '//number[@id="delay" and @arg="--delay %" and @_label="Frame rate" and @convert="invert"]')" = 1 ] \
  || fail "no \"Frame rate\" slider passing --delay"
[ "$(count '//boolean[@arg-set="--fps"]')" = 1 ] || fail "no box passing --fps"
[ -n "$(xp 'normalize-space(/screensaver/_description)')" ] || fail "no <_description>"

ids=()
for ((i = 1; i <= $(count '//*[@id]'); i++)); do ids+=("$(xp "string((//*[@id])[$i]/@id)")"); done
dup=$(printf '%s\n' "${ids[@]}" | sort | uniq -d)
[ -z "$dup" ] || fail "ids used twice: $dup"

# Every argument the dialog can put on the command line, one per line.
args=()
defaults=()
numbers=$(count '//number')
[ "$numbers" -gt 0 ] || fail "no <number> controls"
for ((i = 1; i <= numbers; i++)); do
  n="(//number)[$i]"
  id=$(xp "string($n/@id)") arg=$(xp "string($n/@arg)")
  low=$(xp "string($n/@low)") high=$(xp "string($n/@high)") def=$(xp "string($n/@default)")
  [ -n "$id" ] && [ -n "$(xp "string($n/@_label)")" ] || fail "number $i needs an id and a _label"
  [[ $arg == *%* && $arg != *%*%* ]] || fail "number $id: arg '$arg' must hold one %"
  [[ $(xp "string($n/@type)") =~ ^(slider|spinbutton)$ ]] || fail "number $id: type must be slider or spinbutton"
  awk -v l="$low" -v d="$def" -v h="$high" 'BEGIN { exit !(l + 0 == l && h + 0 == h && d + 0 == d && l <= d && d <= h && l < h) }' \
    || fail "number $id: low $low, default $def, high $high do not make a range that holds the default"
  # The tool writes whole numbers for a whole range, else three decimals: the ends must survive.
  if [[ $low$def$high == *.* ]]; then
    for v in "$low" "$def" "$high"; do
      awk -v v="$v" 'BEGIN { r = sprintf("%.3f", v); exit !(r + 0 == v + 0) }' \
        || fail "number $id: $v is not what the tool writes ($(printf '%.3f' "$v"))"
    done
    low=$(printf '%.3f' "$low") def=$(printf '%.3f' "$def") high=$(printf '%.3f' "$high")
  fi
  for v in "$low" "$def" "$high"; do args+=("${arg//%/$v}"); done
  defaults+=("${arg//%/$def}|${arg//%/$low}|${arg//%/$high}")
done
for ((i = 1; i <= $(count '//boolean'); i++)); do
  b="(//boolean)[$i]"
  set_arg=$(xp "string($b/@arg-set)") unset_arg=$(xp "string($b/@arg-unset)")
  { [ -n "$set_arg" ] && [ -z "$unset_arg" ]; } || { [ -z "$set_arg" ] && [ -n "$unset_arg" ]; } \
    || fail "boolean $(xp "string($b/@id)") needs exactly one of arg-set and arg-unset"
  args+=("$set_arg$unset_arg")
done
for ((i = 1; i <= $(count '//select'); i++)); do
  s="(//select)[$i]"
  [ "$(count "$s/option[not(@arg-set)]")" = 1 ] \
    || fail "select $(xp "string($s/@id)") needs exactly one option without arg-set (its default)"
  for ((j = 1; j <= $(count "$s/option[@arg-set]"); j++)); do
    args+=("$(xp "string(($s/option[@arg-set])[$j]/@arg-set)")")
  done
done

if [ -z "$rzsaver" ] || [ ! -x "$rzsaver" ]; then
  echo "check-xscreensaver-xml: the description is well formed; skipping the option checks: rzsaver is not built"
  exit 77
fi

# The user's stored settings must not stand in for the host's built-in defaults.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT

help=$("$rzsaver" --help 2>&1)
for f in "${fixed[@]}"; do
  grep -qE -- "(^|[^-])$f\b" <<<"$help" || fail "rzsaver --help does not mention $f"
done
# Each argument with the fixed options; the display-only ones (such as --delay) are checked in the
# preview by the display test, the rest here by a simulation.
for a in "${args[@]}"; do
  # shellcheck disable=SC2086 # an argument such as "--rings 8" is two words on the command line
  err=$("$rzsaver" --no-stored-settings $a --simulate 1 2>&1 >/dev/null) && continue
  status=$?
  [[ $status = 2 && $err == *"does not apply to --simulate"* ]] && continue
  fail "rzsaver refuses '$a' (exit $status): $err"
done

# The dialog leaves a number out when it is at its default, so that default must be the host's:
# where a setting shows in the simulation at all, the default must run exactly like no option.
sim() { "$rzsaver" --no-stored-settings "$@" --simulate 20 --sample-every 5 2>/dev/null || echo "refused"; }
plain=$(sim)
for entry in "${defaults[@]}"; do
  IFS='|' read -r at_def at_low at_high <<<"$entry"
  # shellcheck disable=SC2086
  out_def=$(sim $at_def) out_low=$(sim $at_low) out_high=$(sim $at_high)
  [ "$out_def" != refused ] || continue # a display-only option
  if [ "$out_low" != "$out_def" ] || [ "$out_high" != "$out_def" ]; then
    [ "$out_def" = "$plain" ] || fail "'$at_def' (the dialog's default, never passed) differs from rzsaver's default"
  fi
done
echo "check-xscreensaver-xml: ${#args[@]} arguments accepted, defaults agree"
