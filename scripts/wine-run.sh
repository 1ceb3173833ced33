#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine in the project's prefix (scripts/wine-prefix.sh),
# preparing the prefix first when needed. The cross-build's CMAKE_CROSSCOMPILING_EMULATOR,
# so `ctest` runs every test through it.
exec "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" run wine "$@"
