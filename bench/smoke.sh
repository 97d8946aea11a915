#!/usr/bin/env bash
# Smoke check of the benchmark for CI: small trees, one timed run, only the
# peers already installed (nothing is installed here), in a throwaway work
# folder. Finishes in well under a minute. It fails only when the harness
# breaks or Kestrun's verdict on a generated tree is wrong, never on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v python3 >/dev/null 2>&1; then
  echo "bench smoke: python3 is not installed, skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrun-bench-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 bench/run.py --small --runs 1 --no-install --budget 25 --work "$work" "$@"
