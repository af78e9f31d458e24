#!/usr/bin/env bash
# The Image Converter's work beside ImageMagick, libvips and libheif's own converter on the
# same photos in one run (run by hand, not a test): median wall time and peak memory.
#   bench/image_convert.sh        (BUILD=build RUNS=3; needs imagemagick, libvips-tools,
#                                  libheif-examples; opencv-doc for a real photo)
source "$(dirname "$0")/image_common.sh"
for tool in convert-im6.q16 vips heif-convert heif-enc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
echo "Making 12 MP and 48 MP photos in $work ..."
photo 4000 3000 p12.jpg
photo 8000 6000 p48.jpg
vips copy "$work/p12.jpg" "$work/p12.png"
heif-enc -q 85 -o "$work/p12.heic" "$work/p12.jpg" >/dev/null
heif-enc -q 85 -o "$work/p48.heic" "$work/p48.jpg" >/dev/null
o="$work/out"
echo
ours_png="$(measure $o.png "$ours" convert "$work/p12.jpg" $o.png png 0 0.85)"
row "12 MP JPEG -> PNG" "$ours_png" "ImageMagick" "$(measure $o.png convert-im6.q16 "$work/p12.jpg" $o.png)"
row "12 MP JPEG -> PNG" "$ours_png" "libvips" "$(measure $o.png vips copy "$work/p12.jpg" $o.png)"
row "12 MP PNG -> JPEG" "$(measure $o.jpg "$ours" convert "$work/p12.png" $o.jpg jpeg 0 0.85)" \
  "libvips" "$(measure $o.jpg vips copy "$work/p12.png" "$o.jpg[Q=85]")"
row "12 MP HEIC -> JPEG" "$(measure $o.jpg "$ours" convert "$work/p12.heic" $o.jpg jpeg 0 0.85)" \
  "heif-convert" "$(measure $o.jpg heif-convert -q 85 "$work/p12.heic" $o.jpg)"
ours_small="$(measure $o.jpg "$ours" convert "$work/p12.jpg" $o.jpg jpeg 2048 0.85)"
row "12 MP JPEG -> 2048 JPEG" "$ours_small" \
  "ImageMagick" "$(measure $o.jpg convert-im6.q16 "$work/p12.jpg" -auto-orient -resize 2048x2048 -quality 85 $o.jpg)"
row "12 MP JPEG -> 2048 JPEG" "$ours_small" "libvips" "$(measure $o.jpg vips thumbnail "$work/p12.jpg" "$o.jpg[Q=85]" 2048)"
row "48 MP JPEG -> JPEG" "$(measure $o.jpg "$ours" convert "$work/p48.jpg" $o.jpg jpeg 0 0.85)" \
  "libvips" "$(measure $o.jpg vips copy "$work/p48.jpg" "$o.jpg[Q=85]")"
row "48 MP HEIC -> JPEG" "$(measure $o.jpg "$ours" convert "$work/p48.heic" $o.jpg jpeg 0 0.85)" \
  "heif-convert" "$(measure $o.jpg heif-convert -q 85 "$work/p48.heic" $o.jpg)"
