#!/usr/bin/env bash
# Configures and builds Kestrun into build/ (or the folder given as $1, with
# further CMake options after it). The executables land in <folder>/bin.
# The configure step is quiet unless it fails; then its output is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
if ! configured=$(cmake -S . -B "$dir" -G Ninja "$@" 2>&1); then
  printf '%s\n' "$configured" >&2
  echo "build.sh: configuring $dir failed (output above)" >&2
  exit 1
fi
cmake --build "$dir" --parallel
