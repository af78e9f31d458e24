#!/usr/bin/env bash
# Scene detection on a 10-minute 1080p H.264 clip beside the bare decode at 320 px wide
# that it rests on (target: at most 1.1x), both from this one run, interleaved so that
# load from elsewhere on the machine falls on both alike.
#   bench/scenes.sh [BUILD_DIR] [MEDIA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
media=${2:-/tmp/tarvel-scenes-bench}
runs=${RUNS:-3}
mkdir -p "$media"
cmake --build "$build" --target scenes_bench helpers >/dev/null
bench=$build/bench/scenes_bench
export TARVEL_HELPERS_DIR=$build/bin/Helpers
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ffmpeg=$TARVEL_HELPERS_DIR/ffmpeg

# Ten one-minute shots of different patterns, so the pass has real cuts to find.
video=$media/ten-minutes-1080p-h264.mp4
if [[ ! -s $video ]]; then
  echo "making $video (a few minutes)"
  sources=(testsrc2 testsrc smptehdbars rgbtestsrc yuvtestsrc pal75bars testsrc2 smptebars testsrc pal100bars)
  inputs=(); chain=""
  for i in "${!sources[@]}"; do
    inputs+=(-f lavfi -i "${sources[$i]}=size=1920x1080:rate=30,trim=duration=60")
    chain+="[$i:v]scale=1920:1080,setsar=1,format=yuv420p[v$i];"
  done
  for i in "${!sources[@]}"; do chain+="[v$i]"; done
  chain+="concat=n=${#sources[@]}:v=1[v]"
  "$ffmpeg" -hide_banner -loglevel error -y "${inputs[@]}" -filter_complex "$chain" -map "[v]" \
    -c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p "$video"
fi

ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

bare=(); ours=(); found=""
for i in $(seq "$runs"); do
  t0=$(ms)
  "$ffmpeg" -hide_banner -loglevel error -nostdin -i "$video" -an -sn -vf scale=320:-2 -f null -
  bare+=($(( $(ms) - t0 )))
  t0=$(ms)
  found=$("$bench" "$video" 2>/dev/null)
  ours+=($(( $(ms) - t0 )))
done
bare_ms=$(printf '%s\n' "${bare[@]}" | median)
ours_ms=$(printf '%s\n' "${ours[@]}" | median)
echo
echo "== 10-minute 1080p H.264 clip ($runs runs each, median; target: scene detection at most 1.1x the bare decode)"
printf '%-44s %7d ms  (runs: %s)\n' "bare ffmpeg -vf scale=320:-2 -f null" "$bare_ms" "${bare[*]}"
printf '%-44s %7d ms  (runs: %s)  %s\n' "scene detection (probe, pass, scenes)" "$ours_ms" "${ours[*]}" "$found"
awk -v a="$ours_ms" -v b="$bare_ms" 'BEGIN { printf "%-44s %7.2fx\n", "ratio", a / b }'
