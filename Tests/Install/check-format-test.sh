#!/usr/bin/env bash
# The format check on a scratch copy: a formatted file passes, a misformatted one fails and the
# message names the file and the command that fixes it.
set -euo pipefail
top=$1
command -v clang-format-14 >/dev/null || { echo "clang-format-14 not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/Source"
cp "$top/scripts/check-format" "$scratch/scripts/"
cp "$top/.clang-format" "$scratch/"

printf 'int twice(int x) {\n    return 2 * x;\n}\n' >"$scratch/Source/good.cpp"
"$scratch/scripts/check-format" "$scratch" || { echo "a formatted tree was refused"; exit 1; }

printf 'int   twice( int x ){return 2*x;}\n' >"$scratch/Source/bad.cpp"
if "$scratch/scripts/check-format" "$scratch" 2>"$scratch/err"; then
  echo "a misformatted file passed"; exit 1
fi
grep -q 'Source/bad.cpp' "$scratch/err" || { echo "message does not name the file"; cat "$scratch/err"; exit 1; }
grep -q 'fix with: clang-format-14 -i Source/bad.cpp' "$scratch/err" || { echo "no fixing command"; cat "$scratch/err"; exit 1; }
grep -q 'good.cpp' "$scratch/err" && { echo "a formatted file was named"; exit 1; }
echo "format check ok"
