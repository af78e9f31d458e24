#!/usr/bin/env bash
# The Screen Recorder beside a bare `ffmpeg -f x11grab` recording of the same screen at the
# same settings (run by hand, not a test): 10 s of a moving 1920x1080 screen at 30 fps with
# the computer's sound, H.264 (veryfast, zerolatency, CRF 20, a key frame every second) and AAC 192k in a
# fragmented QuickTime movie.
# Starts its own Xvfb, a PulseAudio server with a null sink, and a window that moves every
# frame (recorder_demo mover). Alternates ours and bare ffmpeg (one warm-up each, then N pairs),
# at idle and under a load of busy loops twice the number of cores, and prints the medians:
# CPU time (user + system, children included), peak memory (largest resident set), frames in
# the file, the distinct pictures among them, the longest interval between frames, the file's
# duration and the time the recording ran (ours: the recorder's clock at the stop, which counts
# from the file's first picture; bare: from its first reported frame to the stop).
#   bench/recorder.sh [build-dir] [pairs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pairs="${2:-3}"
seconds="${3:-10}"

for tool in Xvfb pulseaudio pactl /usr/bin/time ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: xvfb pulseaudio pulseaudio-utils time ffmpeg)" >&2; exit 1; }
done
cmake --build "$build" --target recorder_demo >/dev/null
demo="$(realpath "$build/bench/recorder_demo")"
ffmpeg="$(command -v ffmpeg)"
work="$(mktemp -d /tmp/tarvel-recbench-XXXXXX)"
pids=()
load=()
stop_load() { for p in "${load[@]}"; do kill "$p" 2>/dev/null || true; done; load=(); }
cleanup() {
  stop_load
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export TARVEL_SETTINGS_FILE="$work/settings.json" QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY

# A private X display (Xvfb picks a free number) and sound server.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '\n' <"$work/display")"
mkdir -m 700 "$work/pulse"
export PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no --system=false \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
  -L "module-null-sink sink_name=bench_null" >"$work/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do pactl set-default-sink bench_null 2>/dev/null && break; sleep 0.1; done
"$demo" mover >"$work/mover.log" 2>&1 &
pids+=($!)
sleep 2

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# "frames distinct longest-interval duration" of a recording, from its video packets and
# decoded pictures (distinct: pictures that differ from the one before; the mover changes the
# screen every 1/30 s, so a repeat is a frame the grabber didn't deliver).
probe() {
  local file="$1" duration distinct
  duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")"
  distinct="$(ffmpeg -v error -i "$file" -map 0:v -f framemd5 - | awk -F, '!/^#/ && $NF != last {n++} !/^#/ {last = $NF} END {print n + 0}')"
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$file" | sort -g |
    awk -v d="$duration" -v u="$distinct" 'NR > 1 && $1 - p > m {m = $1 - p} {p = $1; n++} END {printf "%d %d %.3f %.3f", n, u, m, d}'
}

# Each prints "cpu-s peak-MB frames distinct longest-interval duration wall".
ours() {
  local out="$work/ours-$1"
  mkdir -p "$out"
  # On a machine so busy that ffmpeg misses the recorder's start limit, try again.
  local tries=0
  until /usr/bin/time -f "%U %S %M" -o "$work/time" "$demo" record "$seconds" "$out" 30 >"$work/ours.txt" 2>"$work/ours.err"; do
    cat "$work/ours.err" >&2
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || return 1
  done
  local file wall
  file="$(sed 's/ [0-9.]*$//' "$work/ours.txt")"
  wall="$(awk '{print $NF}' "$work/ours.txt")"
  echo "$(awk '{printf "%.2f %.0f", $1 + $2, $3 / 1024}' "$work/time") $(probe "$file") $wall"
  rm -rf "$out"
}

# The plain command a user would type for the same file as ours (a key frame and a fragment
# every second, so a cut-off file still plays), stopped with "q" like ours once it has
# written its first frame. The sound input comes first, as in ours: with the grabber first,
# ffmpeg 5.1 here delivered only about half the pictures distinct (each other one a repeat),
# which is less work to encode, so the two would not do the same work.
bare() {
  local file="$work/bare-$1.mov"
  rm -f "$work/ctl" "$work/progress"
  mkfifo "$work/ctl"
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$ffmpeg" -hide_banner -nostats -loglevel error -progress pipe:1 \
    -f pulse -i @DEFAULT_MONITOR@ -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" -map 1:v -map 0:a \
    -c:v libx264 -preset veryfast -tune zerolatency -crf 20 -pix_fmt yuv420p -force_key_frames "expr:gte(t,n_forced*1)" \
    -c:a aac -b:a 192k -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 1000000 "$file" \
    <"$work/ctl" >"$work/progress" 2>"$work/bare.err" &
  local ff=$!
  exec 4>"$work/ctl"
  until grep -q '^frame=[1-9]' "$work/progress" 2>/dev/null; do
    kill -0 "$ff" 2>/dev/null || { cat "$work/bare.err" >&2; return 1; }
    sleep 0.02
  done
  local begun
  begun="$(date +%s.%N)"
  sleep "$seconds"
  local wall
  wall="$(awk -v a="$begun" -v b="$(date +%s.%N)" 'BEGIN {printf "%.3f", b - a}')"
  echo q >&4
  exec 4>&-
  wait "$ff"
  echo "$(awk '{printf "%.2f %.0f", $1 + $2, $3 / 1024}' "$work/time") $(probe "$file") $wall"
  rm -f "$file"
}

column() { printf '%s\n' "$1" | awk -v c="$2" 'NF {print $c}' | median; }

run_set() {
  local label="$1" o="" b=""
  ours warm >/dev/null || true
  bare warm >/dev/null || true
  # A run that fails (said on stderr) leaves its pair one figure short.
  for i in $(seq "$pairs"); do
    o+="$(ours "$i" || true)"$'\n'
    b+="$(bare "$i" || true)"$'\n'
  done
  echo "== $label (load average: $(cut -d' ' -f1-3 /proc/loadavg); medians of $pairs, ${seconds} s each)"
  printf '%-26s %12s %12s %8s\n' "" "Tarvel" "bare ffmpeg" "ratio"
  local names=("CPU time (s)" "peak memory (MB)" "frames written" "distinct pictures" "longest interval (s)"
    "file duration (s)" "wall time (s)")
  for c in 1 2 3 4 5 6 7; do
    local ov bv
    ov="$(column "$o" "$c")"
    bv="$(column "$b" "$c")"
    awk -v n="${names[$((c - 1))]}" -v o="$ov" -v b="$bv" \
      'BEGIN {printf "%-26s %12s %12s %8s\n", n, o, b, (b + 0 > 0 ? sprintf("%.2f", o / b) : "-")}'
  done
}

run_set "idle"
cores="$(nproc)"
for _ in $(seq $((cores * 2))); do
  (while :; do :; done) &
  load+=($!)
done
sleep 5
run_set "load of $((cores * 2)) busy loops"
stop_load
