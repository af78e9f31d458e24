#!/usr/bin/env bash
# Compares the engine with bare ffmpeg on the same work (run by hand, not a test):
#   1. an H.264 conversion through FFmpeg::run (progress parsing, error log) vs bare ffmpeg;
#   2. WaveformReader::peaks on a 1-hour audio file vs the bare s16le decode to /dev/null.
# Prints the median wall and CPU time of N alternating runs of each and the overhead in percent.
#   bench/engine_overhead.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-7}"

[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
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

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Runs a command and prints "wall-ms cpu-ms" (CPU: user + system of it and its children).
# CPU time is the steadier figure on a busy machine; wall time is what the user waits.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
  awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}' "$work/time"
}

convert_args=(-i "$work/in.mov" -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k
  -movflags +faststart)
bare_convert() { measure "$ffmpeg" -hide_banner -nostdin -y -nostats -loglevel error "${convert_args[@]}" "$work/bare.mp4"; }
engine_convert() { measure "$bench" convert 20 "${convert_args[@]}" "$work/engine.mp4"; }
bare_wave() { measure sh -c 'exec "$0" -v error -nostdin -i "$1" -vn -ac 1 -ar 2000 -f s16le - >/dev/null' "$ffmpeg" "$work/hour.m4a"; }
engine_wave() { measure "$bench" waveform "$work/hour.m4a" 600; }

report() {
  local name="$1" bare="$2" engine="$3" column="$4"
  local b e
  b="$(printf '%s\n' "$bare" | awk -v c="$column" 'NF {print $c}' | median)"
  e="$(printf '%s\n' "$engine" | awk -v c="$column" 'NF {print $c}' | median)"
  awk -v n="$name" -v b="$b" -v e="$e" \
    'BEGIN { printf "%-32s bare %7.0f ms   engine %7.0f ms   overhead %+.2f %%\n", n, b, e, (e - b) * 100 / b }'
}

# Alternate the two so drift (thermal, other load) hits both alike; one warm-up each.
bare_convert >/dev/null; engine_convert >/dev/null
bc=""; ec=""
for _ in $(seq "$runs"); do bc+="$(bare_convert)"$'\n'; ec+="$(engine_convert)"$'\n'; done
report "conversion 20 s 720p, wall" "$bc" "$ec" 1
report "conversion 20 s 720p, CPU" "$bc" "$ec" 2

bare_wave >/dev/null; engine_wave >/dev/null
bw=""; ew=""
for _ in $(seq "$runs"); do bw+="$(bare_wave)"$'\n'; ew+="$(engine_wave)"$'\n'; done
report "waveform 1 h audio, wall" "$bw" "$ew" 1
report "waveform 1 h audio, CPU" "$bw" "$ew" 2
