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

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Wall and processor seconds (user + system, children included) of one command.
TIMEFORMAT='%R %U %S'
out=$media/last-run.txt
timed() { { time "$@" >"$out" 2>/dev/null; } 2>&1 | awk '{printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000}'; }

bare=(); ours=(); bare_cpu=(); ours_cpu=()
for i in $(seq "$runs"); do
  # Alternate the order, so a change of load on the machine falls on both alike.
  for which in $( ((i % 2)) && echo "bare ours" || echo "ours bare"); do
    if [[ $which == bare ]]; then
      read -r wall cpu < <(timed "$ffmpeg" -hide_banner -loglevel error -nostdin -i "$video" -an -sn -vf scale=320:-2 -f null -)
      bare+=("$wall"); bare_cpu+=("$cpu")
    else
      read -r wall cpu < <(timed "$bench" "$video")
      ours+=("$wall"); ours_cpu+=("$cpu")
      found=$(sed 's/ in .*//' "$out")
    fi
  done
done
m() { printf '%s\n' "$@" | median; }
echo
echo "== 10-minute 1080p H.264 clip, $runs runs each, medians (target: scene detection at most 1.1x the bare decode)"
printf '%-40s %8s %8s\n' "" "wall ms" "cpu ms"
printf '%-40s %8d %8d  (wall runs: %s)\n' "bare ffmpeg -vf scale=320:-2 -f null -" "$(m "${bare[@]}")" "$(m "${bare_cpu[@]}")" "${bare[*]}"
printf '%-40s %8d %8d  (wall runs: %s; %s)\n' "scene detection (probe, pass, scenes)" "$(m "${ours[@]}")" "$(m "${ours_cpu[@]}")" "${ours[*]}" "$found"
awk -v a="$(m "${ours[@]}")" -v b="$(m "${bare[@]}")" -v c="$(m "${ours_cpu[@]}")" -v d="$(m "${bare_cpu[@]}")" \
  'BEGIN { printf "%-40s %7.2fx %7.2fx\n", "ratio", a / b, c / d }'
