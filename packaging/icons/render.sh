#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the icon drawing into the PNG sizes the desktop menus use, and the window's own
# 32 x 32 icon as a PNG for the Qt window, and the icon file of the Windows programs (16 to
# 256 pixels, 32-bit colour). Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert. Run
# after changing velmora.svg.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "velmora-$size.png"
done
cp velmora-32.png ../../ui/resources/velmora.png
# The Windows programs' icon: every size Explorer, the taskbar and the window ask for at the
# usual scalings, 256 pixels stored as PNG.
small="$(mktemp -d)"
trap 'rm -rf "$small"' EXIT
for size in 16 24; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "$small/velmora-$size.png"
done
convert "$small/velmora-16.png" "$small/velmora-24.png" velmora-32.png velmora-48.png velmora-256.png \
  ../../ui/resources/velmora.ico
