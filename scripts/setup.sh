#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every system package Velmora needs to build, run, test, benchmark and package.
# As root it installs what is missing with apt-get; otherwise it prints the apt-get line.
# The Windows cross-build (mingw-w64, Wine, NSIS) needs more: scripts/setup-windows.sh.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libgl-dev qt6-translations-l10n qt6-wayland
  libcurl4-openssl-dev ca-certificates
  libicu-dev
  fortunes-zh opencc
  libcli11-dev
  libpcre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  clang clang-format
  python3 patch
  xvfb xauth x11-utils fonts-wqy-microhei openbox xdotool xxd
  help2man desktop-file-utils appstream dpkg-dev debhelper lintian file
  gettext
  bash zsh fish
  locales util-linux bsdutils
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Velmora needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
