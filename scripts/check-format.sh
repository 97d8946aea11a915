#!/usr/bin/env bash
# Fails when a tracked C++ file is not formatted by .clang-format. Generated
# sources (the window icon's pixel table) are left out.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    reformat in place
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h' | grep -v -x -e 'app/shell/window_icon_rgba.cc')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
