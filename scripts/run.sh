#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts the Velmora window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The same folder and configuration as scripts/test.sh, so that neither rebuilds what the
# other built; only the two programs are built here.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target velmora velmora-batch
exec build/app/velmora "$@"
