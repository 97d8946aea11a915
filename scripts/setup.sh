#!/usr/bin/env bash
# Installs every Debian package that Kestrun's build, tests and application
# need. Does nothing when they are all present. Runs apt-get as root, or
# through sudo.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libfmt-dev libssl-dev libtbb-dev libbrotli-dev
  libgtest-dev libgmock-dev
  clang clang-format-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  webkit2gtk-driver xvfb xauth python3-selenium xdotool x11-utils imagemagick
  python3-gi gir1.2-gtk-3.0
  cron util-linux passwd
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
