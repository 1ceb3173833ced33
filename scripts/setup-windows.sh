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

# Another apt-get, or the system's unattended upgrades, may hold the package manager's lock;
# apt-get then gives up at once with status 100. Wait for the lock instead, up to half an
# hour: apt-get waits on its own for the lock of the installation, and is asked again when
# another lock (the package lists') was held.
apt_get() {
  local log status attempt
  log="$(mktemp)"
  for attempt in $(seq 1 180); do
    status=0
    apt-get -o DPkg::Lock::Timeout=10 "$@" 2>"$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE "Could not get lock|Unable to (acquire|lock)" "$log"; then
      cat "$log" >&2
      rm -f "$log"
      return "$status"
    fi
    [ "$attempt" -eq 1 ] && echo "Waiting for another program to release the package manager's lock..." >&2
    sleep 10
  done
  cat "$log" >&2
  rm -f "$log"
  return "$status"
}

echo "Installing: ${missing[*]}"
apt_get update -qq
DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}"
