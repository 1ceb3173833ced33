#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the Windows cross-build needs on top of scripts/setup.sh: the mingw-w64
# compilers with the posix thread model (the win32 model has no std::thread or std::mutex),
# Wine to run the programs and their tests, NSIS for the installer, Xvfb for the window, msgfmt
# for velmora-batch's catalogues, and PCRE2 built for Windows from Debian's source package.
# As root it installs what is missing with apt-get; otherwise it prints the apt-get line.
set -euo pipefail

packages=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  googletest
  wine wine64
  locales
  nsis zip xxd
  gettext
  xvfb xauth xdotool imagemagick fonts-wqy-microhei
)

# PCRE2 (the pattern ads) has no mingw-w64 package in Debian: it is built from Debian's own
# pcre2 source package, static and 8-bit only, into this prefix outside the tree, where
# CMakeLists.txt looks for it (VELMORA_PCRE2_PREFIX).
pcre2_prefix="${VELMORA_PCRE2_PREFIX:-/opt/velmora-mingw/pcre2}"

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ -f "$pcre2_prefix/lib/libpcre2-8.a" ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -ne 0 ]; then
    echo "The Windows build needs these packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  fi
  if [ ! -f "$pcre2_prefix/lib/libpcre2-8.a" ]; then
    echo "and PCRE2 built for Windows in $pcre2_prefix: run this script as root" >&2
  fi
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

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ ! -f "$pcre2_prefix/lib/libpcre2-8.a" ]; then
  # apt-get source needs a deb-src entry: the same archive as the binary packages.
  if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -q '^Sources$'; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        > /etc/apt/sources.list.d/velmora-deb-src.sources
    else
      sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/velmora-deb-src.list
    fi
  fi
  apt_get update -qq
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends dpkg-dev
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"  # apt's download user writes there
  # The newest source first; an older one of the archive where a mirror lacks it.
  (cd "$work" && { apt-get source -qq pcre2 || for version in $(apt-cache showsrc pcre2 | sed -n 's/^Version: //p' |
    sort -rV); do apt-get source -qq "pcre2=$version" && break; done; })
  source_dir="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'pcre2-*' | head -n 1)"
  if [ -z "$source_dir" ]; then
    echo "could not fetch Debian's pcre2 source package" >&2
    exit 1
  fi
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$pcre2_prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_STATIC_PIC=OFF
  cmake --build "$work/build"
  cmake --install "$work/build"
fi
