#!/usr/bin/env bash
# Sets up, builds and starts the Velmora window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF \
  -DVELMORA_BUILD_FUZZ=OFF
cmake --build build --target velmora velmora-batch
exec build/app/velmora "$@"
