#!/usr/bin/env bash
# The Screen Recorder beside a bare `ffmpeg -f x11grab` recording of the same screen at the
# same settings (run by hand, not a test): a moving 1920x1080 screen at 30 fps with the
# computer's sound, H.264 (veryfast, zerolatency, CRF 20, a key frame every second, frames at
# their grab times) and AAC 192k in a fragmented QuickTime movie.
# Starts its own Xvfb, a PulseAudio server with a null sink, and a window that moves every
# frame (recorder_demo mover). At idle and under loads of busy loops (LOADS, in multiples of
# the cores: "0 2 4" by default) it alternates ours and bare ffmpeg (one warm-up each, then
# N pairs) and prints the medians: CPU time (user + system, children included), peak memory
# (largest resident set), frames in the file, the distinct pictures among them, the longest
# interval between frames, the picture's and the sound's length in the file (from the first
# picture), the time the recording ran by the clock the mover draws on the screen (from the
# first picture in the file to the Stop, or the "q"), how long before the Stop the last
# picture was on the screen, how much of the run the sound leaves out, and for ours the
# recorder's clock at the Stop and the seconds from Stop until the file is saved.
#   bench/recorder.sh [build-dir] [pairs] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
pairs="${2:-3}"
seconds="${3:-10}"
loads="${LOADS:-0 2 4}"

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
# Its own session: a Tarvel running on this machine is another one.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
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
# screen every 1/30 s, so a repeat is a frame the grabber didn't deliver). The duration is the
# picture's, from its first frame to the end of its last (the sound server's sound may begin
# before it).
probe() {
  local file="$1" distinct sound
  distinct="$(ffmpeg -v error -i "$file" -map 0:v -fps_mode passthrough -f framemd5 - |
    awk -F, '!/^#/ && $NF != last {n++} !/^#/ {last = $NF} END {print n + 0}')"
  # Where the sound ends.
  sound="$(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$file" |
    awk -F, '$1 + $2 > e {e = $1 + $2} END {print e + 0}')"
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 "$file" | sort -g |
    awk -F, -v u="$distinct" -v s="$sound" 'NR == 1 {a = $1} NR > 1 && $1 - p > m {m = $1 - p} {p = $1; e = $1 + $2; n++}
      END {printf "%d %d %.3f %.3f %.3f", n, u, m, e - a, s - a}'
}

# "first last": the system clock (seconds since the epoch) that the first and the last picture
# of a recording show at the mover's top-left corner, resolved to the moment nearest `stop`:
# when each was on the screen, whatever times the file gives them.
shown() {
  ffmpeg -v error -i "$1" -map 0:v -vf crop=272:16:0:0,format=gray -fps_mode passthrough -f rawvideo - | python3 -c '
import sys
data, width, size = sys.stdin.buffer.read(), 272, 272 * 16
near = int(float(sys.argv[1]) * 1000)
def read(frame):
    value, ones = 0, 0
    for i in range(17):
        level = frame[8 * width + i * 16 + 8]
        if 64 < level < 192:
            return None
        on = level >= 192
        if i < 16:
            value, ones = (value << 1) | on, ones + on
        elif on != (ones % 2 == 1):
            return None
    t = (near & ~0xffff) | value
    t += -0x10000 if t - near > 0x8000 else 0x10000 if near - t > 0x8000 else 0
    return t / 1000
times = [t for t in (read(data[i * size:(i + 1) * size]) for i in range(len(data) // size)) if t is not None]
print("%.3f %.3f" % (times[0], times[-1]) if times else "0 0")' "$2"
}

# "ran picture-short sound-short": from the first picture to the stop (`stop`, seconds since
# the epoch), by the clock on the screen; how long before the stop the last picture was on the
# screen; and how much of that time the sound leaves out, from probe's fields.
covered() {
  local file="$1" stop="$2" probed="$3"
  echo "$(shown "$file" "$stop") $probed" | awk -v stop="$stop" '{ran = stop - $1; printf "%.3f %.3f %.3f", ran, stop - $2, ran - $7}'
}

# Each prints "cpu-s peak-MB frames distinct longest-interval duration sound-end ran picture-short
# sound-short clock stopping" (bare: "-" for the last two).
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
  local file clock stopping stop probed
  file="$(sed -E 's/ [0-9.]+ [0-9.]+ [0-9.]+$//' "$work/ours.txt")"
  clock="$(awk '{print $(NF-2)}' "$work/ours.txt")"
  stopping="$(awk '{print $(NF-1)}' "$work/ours.txt")"
  stop="$(awk '{print $NF}' "$work/ours.txt")"
  probed="$(probe "$file")"
  echo "$(awk '{printf "%.2f %.0f", $1 + $2, $3 / 1024}' "$work/time") $probed $(covered "$file" "$stop" "$probed") $clock $stopping"
  rm -rf "$out"
}

# The plain command a user would type for the same file as ours (a key frame every second,
# fragments, frames at their grab times), stopped with "q" like ours once it has written its
# first frame. The sound input comes first, as in ours: with the grabber first, ffmpeg 5.1
# here delivered only about half the pictures distinct (each other one a repeat), which is
# less work to encode, so the two would not do the same work.
bare() {
  local file="$work/bare-$1.mov"
  rm -f "$work/ctl" "$work/progress"
  mkfifo "$work/ctl"
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$ffmpeg" -hide_banner -nostats -loglevel error -progress pipe:1 \
    -f pulse -i @DEFAULT_MONITOR@ -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" -map 1:v -map 0:a \
    -fps_mode vfr -c:v libx264 -preset veryfast -tune zerolatency -crf 20 -pix_fmt yuv420p \
    -force_key_frames "expr:gte(t,n_forced*1)" -c:a aac -b:a 192k \
    -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 250000 "$file" \
    <"$work/ctl" >"$work/progress" 2>"$work/bare.err" &
  local ff=$!
  exec 4>"$work/ctl"
  until grep -q '^frame=[1-9]' "$work/progress" 2>/dev/null; do
    kill -0 "$ff" 2>/dev/null || { cat "$work/bare.err" >&2; return 1; }
    sleep 0.02
  done
  sleep "$seconds"
  local stop probed
  stop="$(date +%s.%N)"
  echo q >&4
  exec 4>&-
  wait "$ff"
  probed="$(probe "$file")"
  echo "$(awk '{printf "%.2f %.0f", $1 + $2, $3 / 1024}' "$work/time") $probed $(covered "$file" "$stop" "$probed") - -"
  rm -f "$file"
}

column() { printf '%s\n' "$1" | awk -v c="$2" 'NF && $c != "-" {print $c}' | median; }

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
  printf '%-30s %12s %12s %8s\n' "" "Tarvel" "bare ffmpeg" "ratio"
  local names=("CPU time (s)" "peak memory (MB)" "frames written" "distinct pictures" "longest interval (s)"
    "picture's duration (s)" "sound to (s)" "ran, by the screen (s)" "last picture before Stop (s)"
    "sound short of the run (s)" "recorder's clock at Stop (s)" "Stop to saved (s)")
  for c in 1 2 3 4 5 6 7 8 9 10 11 12; do
    local ov bv
    ov="$(column "$o" "$c")"
    bv="$(column "$b" "$c")"
    awk -v n="${names[$((c - 1))]}" -v o="$ov" -v b="${bv:--}" \
      'BEGIN {printf "%-30s %12s %12s %8s\n", n, o, b, (b + 0 > 0 && o != "" ? sprintf("%.2f", o / b) : "-")}'
  done
}

cores="$(nproc)"
for times in $loads; do
  stop_load
  if [ "$times" -eq 0 ]; then
    run_set "idle"
    continue
  fi
  for _ in $(seq $((cores * times))); do
    (while :; do :; done) &
    load+=($!)
  done
  sleep 5
  run_set "load of $((cores * times)) busy loops ($times x the cores)"
done
stop_load
