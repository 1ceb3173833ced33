#!/usr/bin/env bash
# Renders the icon drawing into the PNG sizes the desktop menus use, and the window's own
# 32 x 32 icon. Needs rsvg-convert (Debian: librsvg2-bin). Run after changing velmora.svg.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "velmora-$size.png"
done
cp velmora-32.png ../../ui/resources/velmora.png
