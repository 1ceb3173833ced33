#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages velmora (the window) and velmora-batch (the command-line tool)
# from debian/ with `dpkg-buildpackage -us -uc -b`, then checks what they hold: the menu entry
# and the metainfo with their validators, velmora-batch free of Qt and libcurl, and both
# packages with lintian (no error, no warning). The source tree is copied to
# BUILD/debian-package/velmora-VERSION first, because dpkg-buildpackage writes the packages
# beside the tree it builds; they end up in BUILD/debian-package/. BUILD is build/, or
# VELMORA_BUILD_DIR.
# The package build runs no tests (scripts/test.sh runs them, and CI runs it first);
# VELMORA_PACKAGE_TESTS=1 runs them inside the package build as well.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir="${VELMORA_BUILD_DIR:-build}"
version="$(dpkg-parsechangelog -SVersion)"
work="$build_dir/debian-package"
tree="$work/velmora-$version"

rm -rf "$work"
mkdir -p "$tree"
# Everything but version control and build folders (and what an earlier package build left).
tar --exclude-vcs --exclude='./build*' --exclude="./${build_dir#./}" --exclude=./.cache --exclude='./obj-*' -cf - . |
  tar -xf - -C "$tree"

jobs="$(nproc)"
options="${DEB_BUILD_OPTIONS:-}"
profiles=""
if [ "${VELMORA_PACKAGE_TESTS:-0}" != 1 ]; then
  options="nocheck $options"
  profiles="--build-profiles=nocheck"
fi
if command -v ccache >/dev/null; then
  # CMake takes its compiler launcher from the environment.
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs $options" dpkg-buildpackage -us -uc -b $profiles)

fail() {
  echo "package: $*" >&2
  exit 1
}
arch="$(dpkg --print-architecture)"
window_deb="$work/velmora_${version}_$arch.deb"
tool_deb="$work/velmora-batch_${version}_$arch.deb"

# The command-line tool needs neither the window's toolkit nor the update check's HTTP.
tool_depends="$(dpkg-deb -f "$tool_deb" Depends)"
if grep -Eq 'libqt|qt6|libcurl' <<<"$tool_depends"; then
  fail "velmora-batch depends on more than ICU and the C++ runtime: $tool_depends"
fi

# Its messages in simplified Chinese, where the C library's gettext looks for them.
dpkg-deb -c "$tool_deb" | grep -E ' \./usr/share/locale/zh_CN/LC_MESSAGES/velmora-batch\.mo$' >/dev/null ||
  fail "velmora-batch's package holds no simplified-Chinese catalogue of its messages"

# The menu entry and the metainfo as packed.
unpacked="$work/unpacked"
dpkg-deb -x "$window_deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/*.desktop
appstreamcli validate-tree --strict --no-net "$unpacked"
appstreamcli validate --strict --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

lintian -EvIL +pedantic --fail-on error,warning "$work/velmora_${version}_$arch.changes"

echo "$window_deb"
echo "$tool_deb"
