#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the Windows programs with mingw-w64 and runs their tests under Wine, with no
# display. Extra arguments go to CMake; VELMORA_WINDOWS_BUILD_DIR picks the folder
# (build-windows). The Wine prefix and its server stay for the next run
# (scripts/wine-prefix.sh stop ends the server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh
build_dir="${VELMORA_WINDOWS_BUILD_DIR:-build-windows}"
# Optimised as shipped but without debugging information, which adds about a quarter to every
# compile (scripts/package-windows.sh packs these very programs).
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELMORA_WERROR=ON "$@"
cmake --build "$build_dir"
scripts/wine-prefix.sh start
env -u DISPLAY -u WAYLAND_DISPLAY ctest --test-dir "$build_dir" --output-on-failure
