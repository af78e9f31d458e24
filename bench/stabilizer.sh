#!/usr/bin/env bash
# The Stabilizer against ffmpeg's vid.stab filters on shaky clips whose motion is known
# exactly (a picture moved by crop and rotate expressions): a synthetic still with detail at
# every scale, and a real photo (OpenCV's sample data from the Debian package opencv-doc):
#   - measurement time: ours beside vidstabdetect, interleaved pairs with CPU time and peak
#     memory (see bench/fair.sh);
#   - measurement error per frame pair against the known motion, for both;
#   - residual shake of our output and of vidstabdetect + vidstabtransform's (default
#     smoothing), judged by both measurements: ours and vidstabdetect's, each on the input
#     and on the two outputs. No target; both judges are printed.
#   bench/stabilizer.sh [BUILD_DIR] [WORK_DIR]     RUNS=N pairs, LOAD=1 under a load of 2x the cores
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/tarvel-stabilizer-bench}
seconds=${SECONDS_LONG:-10}
mkdir -p "$work"
cmake --build "$build" --target stabilizer_bench helpers >/dev/null
bench=$build/bench/stabilizer_bench
export TARVEL_HELPERS_DIR=$build/bin/Helpers
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ffmpeg=$TARVEL_HELPERS_DIR/ffmpeg
filters=$("$ffmpeg" -hide_banner -filters 2>/dev/null)
if [[ $filters != *vidstabdetect* || $filters != *vidstabtransform* ]]; then
  echo "this ffmpeg has no vid.stab filters (vidstabdetect, vidstabtransform): nothing to compare with" >&2
  exit 1
fi
source "$here/fair.sh"
cd "$work"
frames=$((seconds * 30))

# The camera, as functions of the frame number n: a slow pan from (X0, Y0) at VX pixels a
# frame with a hand's jitter, in whole pixels (crop), and a wobble in radians (rotate,
# clockwise). Each clip sets W, H, X0, Y0 and VX.
pan_x() { echo "$X0+round($VX*n+14*sin(n*0.9)+9*sin(n*2.3))"; }
pan_y() { echo "$Y0+round(11*sin(n*1.3+1)+5*sin(n*3.1))"; }
turn='0.012*sin(n*1.1)+0.006*sin(n*2.9)'

# shaky STILL CLIP: the still seen through the shaking W x H window, 30 fps.
shaky() {
  [[ -s $2 ]] && return
  echo "making $2"
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -loop 1 -framerate 30 -i "$1" -t "$seconds" \
    -vf "crop=$W:$H:'$(pan_x)':'$(pan_y)':exact=1,rotate=a='$turn':bilinear=1" \
    -c:v libx264 -preset fast -crf 14 -pix_fmt yuv420p "$2.part.mp4"
  mv "$2.part.mp4" "$2"
}

# Known motion of the picture centre from frame n-1 to n (see the expressions above).
known() {
  awk -v frames="$frames" -v x0="$X0" -v y0="$Y0" -v vx="$VX" 'function r(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
    function ox(n) { return x0 + r(vx*n + 14*sin(n*0.9) + 9*sin(n*2.3)) }
    function oy(n) { return y0 + r(11*sin(n*1.3+1) + 5*sin(n*3.1)) }
    function th(n) { return 0.012*sin(n*1.1) + 0.006*sin(n*2.9) }
    BEGIN { for (n = 1; n < frames; n++) {
      ddx = ox(n) - ox(n-1); ddy = oy(n) - oy(n-1); t = th(n-1)
      print n "," (-(cos(t)*ddx - sin(t)*ddy)) "," (-(sin(t)*ddx + cos(t)*ddy)) "," (th(n-1) - th(n)) } }'
}
# RMS and worst error of a "frame,dx,dy,da" file against known.csv.
errors() {
  awk -F, 'NR == FNR { kx[$1] = $2; ky[$1] = $3; ka[$1] = $4; next }
    ($1 in kx) { ex = $2 - kx[$1]; ey = $3 - ky[$1]; ea = $4 - ka[$1]; n++
      sp += ex*ex + ey*ey; sa += ea*ea; e = sqrt(ex*ex + ey*ey); if (e > mp) mp = e; if (ea*ea > ma*ma) ma = ea }
    END { printf "%.3f %.3f %.3f %.3f\n", sqrt(sp/n), mp, 1000*sqrt(sa/n), 1000*(ma < 0 ? -ma : ma) }' known.csv "$1"
}

# Per-frame motion as "frame,dx,dy,da" (pixels, radians; the picture's motion) by each judge.
by_ours() { "$bench" measure "$1" 2>/dev/null | tail -n +2 | cut -d, -f1,3-5; }
by_vidstab() {
  local trf
  trf=$(mktemp "$work/judge-XXXXXX.trf")
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$1" -vf "vidstabdetect=result=$trf" -f null -
  # vid.stab's debug file: "frame dx dy angle zoom flag" a line, the camera's motion, so the
  # opposite of the picture's.
  (cd "$(dirname "$trf")" && "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$1" \
    -vf "vidstabtransform=input=$trf:debug=1" -f null - && grep -v '^#' global_motions.trf |
    awk '{print NR-1 "," (-$2) "," (-$3) "," (-$4)}' && rm -f global_motions.trf)
  rm -f "$trf"
}
# Residual shake of a "frame,dx,dy,da" stream: per-frame motion less its 1-second centred
# average (the pan stays), RMS over the frames: shift (px), turn (mrad), frame corner (px).
shake() {
  awk -F, -v w="$W" -v h="$H" '{ x[NR] = $2; y[NR] = $3; a[NR] = $4 }
    END { hw = 15; for (i = 2; i <= NR; i++) { lo = i - hw < 2 ? 2 : i - hw; hi = i + hw > NR ? NR : i + hw
        mx = my = ma = 0; for (k = lo; k <= hi; k++) { mx += x[k]; my += y[k]; ma += a[k] }
        c = hi - lo + 1; ex = x[i] - mx/c; ey = y[i] - my/c; ea = a[i] - ma/c
        sp += ex*ex + ey*ey; sa += ea*ea; n++ }
      # The corner of the frame moves by the shift plus the turn times the half diagonal.
      r = sqrt(w*w + h*h) / 2
      printf "%.3f %.3f %.3f\n", sqrt(sp/n), 1000*sqrt(sa/n), sqrt((sp + sa*r*r)/n) }'
}

compare_clip() {
  local name=$1 clip=$2
  echo
  echo "==== $name: ${W}x$H, 30 fps, $frames frames, known pan, jitter and wobble"
  cat "$clip" >/dev/null
  ours=("$bench" measure "$clip")
  peer=("$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$clip" -vf "vidstabdetect=result=$work/peer.trf" -f null -)
  fair_compare "measurement, decode included: ours | vidstabdetect" ours peer

  known >known.csv
  by_ours "$clip" >ours.csv
  by_vidstab "$clip" >vidstab.csv
  read -r o_sp o_mp o_sa o_ma < <(errors ours.csv)
  read -r v_sp v_mp v_sa v_ma < <(errors vidstab.csv)
  printf "\n   %-44s %10s %10s\n" "measurement error per frame pair" "ours" "vidstab"
  printf "   %-44s %10s %10s\n" "shift, RMS (px)" "$o_sp" "$v_sp"
  printf "   %-44s %10s %10s\n" "shift, worst (px)" "$o_mp" "$v_mp"
  printf "   %-44s %10s %10s\n" "rotation, RMS (mrad)" "$o_sa" "$v_sa"
  printf "   %-44s %10s %10s\n" "rotation, worst (mrad)" "$o_ma" "$v_ma"

  # Both stabilized outputs, encoded alike.
  "$bench" graph "$clip" "$work/commands.txt" >graph.txt 2>/dev/null
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$clip" -vf "$(cat graph.txt)" -c:v libx264 -preset fast \
    -crf 14 -pix_fmt yuv420p "$name-ours.mp4"
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$clip" -vf "vidstabdetect=result=$work/$name.trf" -f null -
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y -i "$clip" -vf "vidstabtransform=input=$work/$name.trf" \
    -c:v libx264 -preset fast -crf 14 -pix_fmt yuv420p "$name-vidstab.mp4"
  local judge
  for judge in ours vidstab; do
    read -r in_p in_a in_c < <(by_$judge "$clip" | shake)
    read -r o_p o_a o_c < <(by_$judge "$name-ours.mp4" | shake)
    read -r v_p v_a v_c < <(by_$judge "$name-vidstab.mp4" | shake)
    printf "\n   %-44s %10s %10s %10s\n" "residual shake, judged by $judge measurement" "input" "ours" "vidstab"
    printf "   %-44s %10s %10s %10s\n" "shift, RMS per frame (px)" "$in_p" "$o_p" "$v_p"
    printf "   %-44s %10s %10s %10s\n" "rotation, RMS per frame (mrad)" "$in_a" "$o_a" "$v_a"
    printf "   %-44s %10s %10s %10s\n" "frame corner, RMS per frame (px)" "$in_c" "$o_c" "$v_c"
  done
}

# The synthetic still: soft random blobs and a test card laid over them.
if [[ ! -s still.png ]]; then
  "$ffmpeg" -hide_banner -loglevel error -nostdin -y \
    -f lavfi -i "nullsrc=s=700x450,geq=lum='random(1)*255':cb='128+60*sin(X/40)':cr='128+60*cos(Y/30)',scale=2800:1800:flags=bicubic" \
    -f lavfi -i "testsrc2=s=1200x700" \
    -filter_complex "[0][1]overlay=800:550,format=yuv420p" -frames:v 1 still.png
fi
W=1920 H=1080 X0=300 Y0=210 VX=1.5
shaky still.png shaky-1080p.mp4
compare_clip synthetic shaky-1080p.mp4

# A real photo at its own resolution (1282x1110), seen through a 960x540 window.
photo=/usr/share/doc/opencv-doc/examples/data/aloeL.jpg
if [[ -f $photo ]]; then
  W=960 H=540 X0=100 Y0=250 VX=0.6
  shaky "$photo" shaky-photo-540p.mp4
  compare_clip photo shaky-photo-540p.mp4
else
  echo "no $photo (Debian package opencv-doc): the real photo's clip is left out" >&2
fi
