#!/bin/sh
# Draws the desktop icon from the intro's logo picture: the logo's lit part, its black made
# transparent, stretched to 4:3 pixels as the VGA shows them, centred on a square, 256x256.
# Needs ImageMagick (./dev installs it). Run from anywhere; writes moonpost.png beside itself.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/convert "$here/../pictures/logo.png" -trim +repage -transparent black \
  -filter point -resize 100%x120% -background none -gravity center -extent 236x236 \
  -resize 256x256 -strip "PNG32:$here/moonpost.png"
