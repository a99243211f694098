#!/bin/sh
# Prints digests of what the programs make, for a change that must not alter behaviour:
# a 60 s headless show with sound (its WAV and every 35th frame), the same show silent, and
# modplay's renders of the intro's music in mono and stereo, with everything they print.
# Run it on the build before the change and after it, and compare the two outputs.
#
#   tools/behaviour_digests.sh [BUILD_DIR [OUT_DIR]]   (default build/release, a temporary folder)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
out=${2:-}
if [ -z "$out" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
else
  rm -rf "$out" && mkdir -p "$out"
fi
cd "$out"
pc=$build/apps/moonpost-pc
mp=$build/apps/modplay
cp "$root/assets/music/moonpost.mod" song.mod
# Names are relative so that the printed texts do not depend on the folder.
"$pc" --headless --boot-time 12:00:00 --esc-at 60s --wav show.wav --frames show --every 35 >show.out 2>show.err
"$pc" --headless --boot-time 12:00:00 --esc-at 60s --frames silent --every 35 -- /no >silent.out 2>silent.err
"$mp" song.mod --mono -o mono.wav >mono.out 2>&1
"$mp" song.mod --stereo -o stereo.wav >stereo.out 2>&1
"$mp" song.mod --stereo --rate 22000 --seconds 20 -o stereo22.wav >stereo22.out 2>&1
sha256sum show.wav mono.wav stereo.wav stereo22.wav ./*.out ./*.err
echo "show frames: $(ls show | wc -l) $(cat show/*.png | sha256sum | cut -c1-64)"
echo "silent frames: $(ls silent | wc -l) $(cat silent/*.png | sha256sum | cut -c1-64)"
