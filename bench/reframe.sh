#!/usr/bin/env bash
# Auto Reframe on a 10-minute 1080p H.264 clip of a face moving across the frame: the
# tracking pass beside a bare ffmpeg decode of the same samples (target <= 1.3x), and the
# whole job beside a bare encode of the same output graph (target <= 1.5x), from one run.
#   bench/reframe.sh [BUILD_DIR] [MEDIA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
media=${2:-/tmp/tarvel-reframe-bench}
mkdir -p "$media"
cmake --build "$build" --target reframe_bench helpers >/dev/null
[ -s "$build/bin/Models/face_detection_full_range.onnx" ] || bash "$here/../scripts/models.sh" "$build/bin/Models"
ffmpeg=$build/bin/Helpers/ffmpeg
photo=$here/../tests/analysis/reframe/fixtures/astronaut-face.jpg

clip=$media/ten-minutes-1080p-face.mp4
if [[ ! -s $clip ]]; then
  echo "making $clip (a few minutes)"
  # Her portrait on a wide canvas, seen through a 1920x1080 window that pans back and forth
  # every 20 seconds, with a sound track like a real recording.
  "$ffmpeg" -hide_banner -loglevel error -y -loop 1 -framerate 30 -t 600 -i "$photo" \
    -f lavfi -i "sine=frequency=220:duration=600" \
    -vf "scale=540:540,pad=3200:1080:1500:270:color=0x5a6068,crop=1920:1080:x='640+600*sin(2*PI*t/20)':y=0,format=yuv420p" \
    -c:v libx264 -preset veryfast -g 60 -c:a aac -shortest "$clip"
fi
cat "$clip" >/dev/null # same page cache for every contender
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/reframe_bench" "$clip" "$media"
