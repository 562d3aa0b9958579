#!/usr/bin/env bash
# Installs the Debian packages the server, its data generators, its tests and
# its benchmarks need, and the programs the tests run (xterm, twm, dialog,
# whiptail). None of them brings an X server along.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang-format
  libxfont-dev xtrans-dev x11proto-dev libgdbm-compat-dev
  libfreetype-dev fonts-dejavu-core
  libgtest-dev libbenchmark-dev
  x11-utils x11-xserver-utils x11-apps xdotool
  python3 python3-xlib python3-xcffib
  libx11-dev libxext-dev libxtst-dev
  xterm twm dialog whiptail
  util-linux iproute2 strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
