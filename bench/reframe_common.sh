# Shared by bench/reframe.sh and bench/reframe_bound.sh (sourced, not run; needs $here): the
# build (first argument) with its reframe_bench and ffmpeg, bench/fair.sh, the three test clips
# in the media folder (second argument), made once, and the clip for a name.
build=$(cd "${1:-$here/../build}" && pwd)
media=${2:-/tmp/tarvel-reframe-bench}
mkdir -p "$media"
cmake --build "$build" --target reframe_bench helpers >/dev/null
[ -s "$build/bin/Models/face_detection_full_range.onnx" ] || bash "$here/../scripts/models.sh" "$build/bin/Models"
export TARVEL_HELPERS_DIR=$build/bin/Helpers QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ffmpeg=$TARVEL_HELPERS_DIR/ffmpeg
bench=$build/bench/reframe_bench
source "$here/fair.sh"
photo=$here/../tests/analysis/reframe/fixtures/astronaut-face.jpg
# make_clip FILE SCALE: two minutes of her portrait on a wide canvas, seen through a window
# of 1920x1080 times SCALE that pans back and forth every 20 seconds, with a sound track.
make_clip() {
  local file=$1 k=$2
  [[ -s $file ]] && return
  echo "making $file (a few minutes)"
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -loop 1 -framerate 30 -t 120 -i "$photo" \
    -f lavfi -i "sine=frequency=220:duration=120" \
    -vf "scale=$((540 * k)):$((540 * k)),pad=$((3200 * k)):$((1080 * k)):$((1500 * k)):$((270 * k)):color=0x5a6068,crop=$((1920 * k)):$((1080 * k)):x='$((640 * k))+$((600 * k))*sin(2*PI*t/20)':y=0,format=yuv420p" \
    -c:v libx264 -preset veryfast -g 60 -c:a aac -shortest "$file.part.mp4"
  mv "$file.part.mp4" "$file"
}
clip_2min=$media/two-minutes-1080p-face.mp4
clip_10min=$media/ten-minutes-1080p-face.mp4
clip_4k=$media/two-minutes-2160p-face.mp4
make_clip "$clip_2min" 1
make_clip "$clip_4k" 2
if [[ ! -s $clip_10min ]]; then
  # Five times the two minutes, stream-copied: the pan's period divides two minutes evenly.
  for _ in 1 2 3 4 5; do echo "file '$clip_2min'"; done >"$media/ten.txt"
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$media/ten.txt" -c copy "$clip_10min.part.mp4"
  mv "$clip_10min.part.mp4" "$clip_10min"
fi

# clip_named NAME: the file of 1080p-2min, 1080p-10min or 2160p-2min.
clip_named() {
  case $1 in
  1080p-2min) echo "$clip_2min" ;;
  1080p-10min) echo "$clip_10min" ;;
  2160p-2min) echo "$clip_4k" ;;
  *) echo "unknown clip $1" >&2; return 2 ;;
  esac
}
