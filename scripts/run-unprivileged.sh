#!/usr/bin/env bash
# Runs a test binary without the power to read every file: as root it becomes
# the unprivileged user "nobody" with all capabilities cleared; otherwise it
# already is unprivileged and runs as it is.
set -eu
if [ "$(id -u)" -eq 0 ]; then
  export HOME=/tmp
  exec setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all -- "$@"
fi
exec "$@"
