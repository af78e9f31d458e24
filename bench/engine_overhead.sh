#!/usr/bin/env bash
# Compares the engine with bare ffmpeg on the same work (run by hand, not a test):
#   1. an H.264 conversion through FFmpeg::run (progress parsing, error log) vs bare ffmpeg;
#   2. WaveformReader::peaks on a 1-hour audio file vs the bare s16le decode to /dev/null.
# Prints the median wall time of N runs of each and the overhead in percent.
#   bench/engine_overhead.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-7}"

cmake --build "$build" --target engine_bench >/dev/null
bench="$build/bench/engine_bench"
ffmpeg="$(command -v ffmpeg)"
work="$(mktemp -d /tmp/tarvel-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export TARVEL_HELPERS_DIR="$work/helpers" TARVEL_SETTINGS_FILE="$work/settings.json" QT_QPA_PLATFORM=offscreen
mkdir -p "$TARVEL_HELPERS_DIR"
ln -s "$ffmpeg" "$TARVEL_HELPERS_DIR/ffmpeg"
ln -s "$(command -v ffprobe)" "$TARVEL_HELPERS_DIR/ffprobe"

echo "Making test media in $work ..."
"$ffmpeg" -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=20 \
  -f lavfi -i sine=frequency=440:duration=20 -c:v mpeg4 -q:v 3 -c:a pcm_s16le -shortest "$work/in.mov"
"$ffmpeg" -hide_banner -loglevel error -nostdin -y -f lavfi -i "sine=frequency=220:duration=3600:sample_rate=44100" \
  -f lavfi -i "anoisesrc=duration=3600:sample_rate=44100:amplitude=0.1" -filter_complex amix=inputs=2 \
  -c:a aac -b:a 128k "$work/hour.m4a"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

convert_args=(-i "$work/in.mov" -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k
  -movflags +faststart)

bare_convert() {
  local t0; t0=$(now_ms)
  "$ffmpeg" -hide_banner -nostdin -y -nostats -loglevel error "${convert_args[@]}" "$work/bare.mp4"
  echo $(( $(now_ms) - t0 ))
}
engine_convert() {
  local t0; t0=$(now_ms)
  "$bench" convert 20 "${convert_args[@]}" "$work/engine.mp4" >/dev/null
  echo $(( $(now_ms) - t0 ))
}
bare_wave() {
  local t0; t0=$(now_ms)
  "$ffmpeg" -v error -nostdin -i "$work/hour.m4a" -vn -ac 1 -ar 2000 -f s16le - >/dev/null
  echo $(( $(now_ms) - t0 ))
}
engine_wave() {
  local t0; t0=$(now_ms)
  "$bench" waveform "$work/hour.m4a" 600 >/dev/null
  echo $(( $(now_ms) - t0 ))
}

report() {
  local name="$1" bare="$2" engine="$3"
  awk -v n="$name" -v b="$bare" -v e="$engine" \
    'BEGIN { printf "%-22s bare %7.0f ms   engine %7.0f ms   overhead %+.2f %%\n", n, b, e, (e - b) * 100 / b }'
}

# Alternate the two so drift (thermal, cache) hits both alike; one warm-up each.
bare_convert >/dev/null; engine_convert >/dev/null
bc=(); ec=()
for _ in $(seq "$runs"); do bc+=("$(bare_convert)"); ec+=("$(engine_convert)"); done
report "conversion (20 s 720p)" "$(printf '%s\n' "${bc[@]}" | median)" "$(printf '%s\n' "${ec[@]}" | median)"

bare_wave >/dev/null; engine_wave >/dev/null
bw=(); ew=()
for _ in $(seq "$runs"); do bw+=("$(bare_wave)"); ew+=("$(engine_wave)"); done
report "waveform (1 h audio)" "$(printf '%s\n' "${bw[@]}" | median)" "$(printf '%s\n' "${ew[@]}" | median)"
