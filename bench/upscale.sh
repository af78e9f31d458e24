#!/usr/bin/env bash
# The Image Upscaler beside ImageMagick on the same 12 MP photo in one run (run by hand, not
# a test): 2× with the default settings (noise reduction 30 %, sharpening 50 %) against
# `convert -filter Lanczos -resize 200% -unsharp` with the same sharpening (sigma 1.2 × 2,
# amount 0.9 × 0.5), both to JPEG at quality 92.
#   bench/upscale.sh              (BUILD=build RUNS=3; needs imagemagick)
source "$(dirname "$0")/image_common.sh"
command -v convert-im6.q16 >/dev/null || { echo "needs ImageMagick (convert-im6.q16)" >&2; exit 1; }
echo "Making a 12 MP photo in $work ..."
photo 4000 3000 p12.jpg
o="$work/out.jpg"
echo
row "12 MP at 2x, defaults" "$(measure $o "$ours" upscale "$work/p12.jpg" $o 2 0.3 0.5)" \
  "ImageMagick" "$(measure $o convert-im6.q16 "$work/p12.jpg" -filter Lanczos -resize 200% -unsharp 0x2.4+0.45+0 -quality 92 $o)"
