#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted by .clang-format. Generated
# sources (the window icon's pixel table) are left out. Another major version
# of clang-format lays the same file out differently, so this uses the one
# .clang-format is kept with (clang-format 14, Debian 12's) and refuses any
# other.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=14
formatter=clang-format-$wanted
command -v "$formatter" >/dev/null 2>&1 || formatter=clang-format
found=$("$formatter" --version 2>/dev/null | grep -o 'version [0-9]*' | grep -o '[0-9]*$' || true)
if [ "$found" != "$wanted" ]; then
  echo "check-format.sh: needs clang-format $wanted (found: ${found:-none})." >&2
  echo "On Debian 12, scripts/setup.sh installs it (package clang-format-$wanted)." >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cc' '*.h' | grep -v -x -e 'app/shell/window_icon_rgba.cc')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
else
  "$formatter" --dry-run --Werror "${files[@]}"
fi
