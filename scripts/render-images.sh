#!/usr/bin/env bash
# Renders the launcher's images from their SVG sources in resources/launcher/src
# into resources/launcher/images (staged into the launcher bundle's Resources): menu-bar images at 16 px with a 32 px "@2x" copy, the
# orientation pictures at 256 px, and the status icons at every tray size
# (icons/<N>x<N>/<name>.png, 16 to 64 px) with their SVG (icons/scalable/<name>.svg).
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/launcher"
mkdir -p images
for name in "ZEVO Orvel 16" "ZEVO Orvel 16 DND" "ZEVO Orvel 16 offline" "user idle"; do
  rsvg-convert -w 16 -h 16 "src/$name.svg" -o "images/$name.png"
  rsvg-convert -w 32 -h 32 "src/$name.svg" -o "images/$name@2x.png"
done
for name in "ZEVO Orvel 16" "ZEVO Orvel 16 DND" "ZEVO Orvel 16 offline"; do
  for size in 16 22 24 32 48 64; do
    mkdir -p "images/icons/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "src/$name.svg" -o "images/icons/${size}x${size}/$name.png"
  done
  mkdir -p images/icons/scalable
  cp "src/$name.svg" "images/icons/scalable/$name.svg"
done
for name in ZO1 ZO2; do
  rsvg-convert -w 256 -h 256 "src/$name.svg" -o "images/$name.png"
done
echo "render-images: done"
