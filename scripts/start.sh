#!/usr/bin/env bash
# Installs what is missing, builds Kestrun and starts it with the arguments
# given (for instance: --run-job "Photos").
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
exec build/bin/kestrun "$@"
