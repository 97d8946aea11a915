#!/usr/bin/env bash
# Configures and builds Kestrun into build/ (or the folder given as $1, with
# further CMake options after it). The executables land in <folder>/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" --parallel
