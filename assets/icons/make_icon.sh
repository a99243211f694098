#!/bin/sh
# Draws the desktop icon from the intro's logo picture: the logo's lit part, its black made
# transparent, stretched to 4:3 pixels as the VGA shows them, centred on a square, 256x256;
# then the smaller sizes desktops look for in the hicolor theme (hicolor/NxN/moonpost.png).
# Needs ImageMagick (./dev installs it). Run from anywhere; writes the icons beside itself.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/convert "$here/../pictures/logo.png" -trim +repage -transparent black \
  -filter point -resize 100%x120% -background none -gravity center -extent 236x236 \
  -resize 256x256 -strip "PNG32:$here/moonpost.png"
for size in 16 22 24 32 48 64 128; do
  mkdir -p "$here/hicolor/${size}x${size}"
  /usr/bin/convert "$here/moonpost.png" -resize "${size}x${size}" -strip \
    "PNG32:$here/hicolor/${size}x${size}/moonpost.png"
done
