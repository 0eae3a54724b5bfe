#!/usr/bin/env bash
# Makes the activity animation "2-0" (anim/2-0.gif, 16 x 16, for QMovie): eight dots on a ring,
# a bright copper head running clockwise with a fading tail, on the footer's black.
# Needs ImageMagick (convert). Run from anywhere; rewrites assets/anim/2-0.gif.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dots=8
# Colour of a dot that trails the head by k steps (k = 0 is the head).
shade=("#F6A868" "#C66C28" "#8E4A16" "#5E300C" "#3E2008" "#2E1806" "#2E1806" "#2E1806")
# Each frame is drawn four times larger and scaled down, for smooth dots.
for ((f = 0; f < dots; f++)); do
  args=()
  for ((d = 0; d < dots; d++)); do
    k=$(((f - d + dots) % dots))
    r=6
    [ "$k" -eq 0 ] && r=7.6
    # Ring of radius 22 (5.5 at the final size) around the centre; dot 0 at the top.
    circle=$(awk -v d="$d" -v n="$dots" -v r="$r" 'BEGIN { a = 2 * 3.14159265 * d / n;
      x = 32 + 22 * sin(a); y = 32 - 22 * cos(a); printf "circle %.2f,%.2f %.2f,%.2f", x, y, x + r, y }')
    args+=(-fill "${shade[$k]}" -draw "$circle")
  done
  convert -size 64x64 xc:black "${args[@]}" -resize 16x16 "$work/frame-$f.png"
done
convert -delay 9 -loop 0 -dispose none $(for ((f = 0; f < dots; f++)); do echo "$work/frame-$f.png"; done) \
  -layers Optimize "$here/anim/2-0.gif"
echo "wrote $here/anim/2-0.gif"
