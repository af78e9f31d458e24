#!/usr/bin/env bash
# Dragging the crop box over a 4K clip: the time of one drag step (mouse move and the
# repaint it causes) beside what reloading the picture once would cost, under Xvfb.
#   bench/crop_drag.sh [BUILD_DIR] [MEDIA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
media=${2:-/tmp/tarvel-crop-bench}
mkdir -p "$media"
cmake --build "$build" --target crop_demo helpers >/dev/null
export TARVEL_HELPERS_DIR=$build/bin/Helpers
ffmpeg=$TARVEL_HELPERS_DIR/ffmpeg

clip=$media/uhd.mp4
if [[ ! -s $clip ]]; then
  echo "making $clip"
  "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3840x2160:rate=30:duration=4 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "$clip"
fi
run() { if [[ -n ${DISPLAY:-} ]]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1300x24" "$@"; fi; }
for look in light dark; do
  echo "== $look"
  flag=""
  [[ $look == dark ]] && flag=--dark
  run "$build/bench/crop_demo" $flag --steps 120 "$clip" 2>/dev/null | grep -v '^saved'
done
