#!/usr/bin/env bash
# Installs what the Windows cross-build needs on top of scripts/setup.sh: the mingw-w64
# compilers with the posix thread model (the win32 model has no std::thread or std::mutex),
# Wine to run the programs and their tests, NSIS for the installer, Xvfb for the window.
# As root it installs what is missing with apt-get; otherwise it prints the apt-get line.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  googletest
  wine wine64
  locales
  nsis zip xxd
  xvfb xauth xdotool imagemagick fonts-wqy-microhei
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
  echo "The Windows build needs these packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
