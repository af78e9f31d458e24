#!/usr/bin/env bash
# Preview cost on this machine: a 10-minute 1080p clip (duration, first picture, filmstrip)
# and a 1-hour audio file (waveform peaks next to the bare ffmpeg decode that feeds them).
#   bench/preview_bench.sh [BUILD_DIR] [MEDIA_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
media=${2:-/tmp/tarvel-preview-bench}
runs=${RUNS:-5}
mkdir -p "$media"
cmake --build "$build" --target preview_bench helpers >/dev/null
bench=$build/bench/preview_bench
export TARVEL_HELPERS_DIR=$build/bin/Helpers
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ffmpeg=$TARVEL_HELPERS_DIR/ffmpeg

video=$media/ten-minutes-1080p.mp4
audio=$media/one-hour.m4a
if [[ ! -s $video ]]; then
  echo "making $video (about a minute)"
  "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=600 \
    -f lavfi -i sine=frequency=440:duration=600 -c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p \
    -c:a aac -shortest "$video"
fi
if [[ ! -s $audio ]]; then
  echo "making $audio"
  "$ffmpeg" -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=3600" \
    -ac 2 -c:a aac -b:a 128k "$audio"
fi

ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo
echo "== 10-minute 1080p clip, live playback (targets: duration and first picture < 1000 ms, filmstrip < 4000 ms)"
for i in $(seq "$runs"); do echo "-- run $i"; "$bench" video "$video" 2>/dev/null; done
echo
echo "== the same clip previewed through ffmpeg only (as for a format the player can't play)"
"$bench" video "$video" --no-live 2>/dev/null

echo
echo "== 1-hour audio: waveform peaks (target: at most 10 % over the bare decode)"
# Interleaved, so load from elsewhere on the machine falls on both alike. "bare" is the
# decode WaveformReader runs (it adds -flush_packets 0); "plain" is the same without it.
bare=(); plain=(); peaks=()
for i in $(seq "$runs"); do
  t0=$(ms)
  "$ffmpeg" -v error -nostdin -i "$audio" -vn -ac 1 -ar 2000 -flush_packets 0 -f s16le - | cat >/dev/null
  bare+=($(( $(ms) - t0 )))
  t0=$(ms)
  "$ffmpeg" -v error -nostdin -i "$audio" -vn -ac 1 -ar 2000 -f s16le - | cat >/dev/null
  plain+=($(( $(ms) - t0 )))
  peaks+=($("$bench" peaks "$audio" 1 2>/dev/null | awk '{print $(NF-1)}'))
done
bare_ms=$(printf '%s\n' "${bare[@]}" | median)
plain_ms=$(printf '%s\n' "${plain[@]}" | median)
peaks_ms=$(printf '%s\n' "${peaks[@]}" | median)
printf '%-28s %6d ms  (runs: %s)\n' "bare ffmpeg decode median" "$bare_ms" "${bare[*]}"
printf '%-28s %6d ms  (runs: %s)\n' "  without -flush_packets 0" "$plain_ms" "${plain[*]}"
printf '%-28s %6d ms  (runs: %s)\n' "WaveformReader::peaks median" "$peaks_ms" "${peaks[*]}"
awk -v b="$bare_ms" -v p="$peaks_ms" 'BEGIN { printf "%-28s %+6.1f %%\n", "peaks over bare decode", (p - b) * 100 / b }'
echo "-- through the preview model (load until the waveform is stored)"
"$bench" waveform "$audio" 2>/dev/null
