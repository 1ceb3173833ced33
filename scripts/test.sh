#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds everything and runs every test (the window's tests headless), the fuzz
# target's smoke test among them. Builds into build/, as scripts/run.sh does. Extra arguments
# go to CMake, e.g. -DVELMORA_SANITIZE=ON; VELMORA_BUILD_DIR picks another folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir="${VELMORA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_FUZZ=ON "$@"
cmake --build "$build_dir"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure
