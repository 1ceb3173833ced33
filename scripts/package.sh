#!/usr/bin/env bash
# Builds the Debian package of Velmora (build/velmora_VERSION_ARCH.deb), after checking the
# menu entry and the AppStream metainfo, as installed, with their validators. Works on the
# build folder that scripts/test.sh or scripts/run.sh configured; VELMORA_BUILD_DIR picks
# another.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VELMORA_BUILD_DIR:-build}"
cmake --build "$build_dir"

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
DESTDIR="$staging" cmake --install "$build_dir" --prefix /usr >/dev/null
desktop-file-validate "$staging"/usr/share/applications/*.desktop
appstreamcli validate-tree --no-net "$staging"

(cd "$build_dir" && cpack -G DEB)
