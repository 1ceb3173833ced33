#!/usr/bin/env bash
# Renders the icon drawing into the PNG sizes the desktop menus use, and the window's own
# 32 x 32 icon, as a PNG for the Qt window and as an icon file of 32-bit colour for the
# Windows program. Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick's convert. Run
# after changing velmora.svg.
set -euo pipefail
cd "$(dirname "$0")"
for size in 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "velmora-$size.png"
done
cp velmora-32.png ../../ui/resources/velmora.png
convert velmora-32.png -define icon:format=bmp ../../ui/resources/velmora.ico
