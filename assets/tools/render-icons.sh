#!/usr/bin/env bash
# Renders the application and tray icon (icons/trelvan.svg) to the PNG sizes the program ships
# (icons/trelvan-<size>.png). Needs rsvg-convert (Debian package librsvg2-bin), a developer tool
# only: the PNGs are committed and the build does not render anything.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt-get install librsvg2-bin" >&2; exit 1; }
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$here/icons/trelvan.svg" -o "$here/icons/trelvan-$size.png"
done
echo "rendered icons/trelvan-{16..256}.png"
