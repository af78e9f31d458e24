#!/usr/bin/env bash
# The Stabilizer against ffmpeg's vid.stab filters on one generated shaky clip whose
# motion is known exactly (a still moved by crop and rotate expressions):
#   - measurement time: ours beside vidstabdetect;
#   - measurement error per frame pair against the known motion, for both;
#   - residual shake of our output beside vidstabdetect + vidstabtransform (default
#     smoothing), both measured by our own measurement.
#   bench/stabilizer.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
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

# The camera: a slow pan with a hand's jitter and a wobble, in whole pixels (crop) and
# radians (rotate, clockwise), as functions of the frame number n.
pan_x='300+round(1.5*n+14*sin(n*0.9)+9*sin(n*2.3))'
pan_y='210+round(11*sin(n*1.3+1)+5*sin(n*3.1))'
turn='0.012*sin(n*1.1)+0.006*sin(n*2.9)'
cd "$work"
still=still.png
clip=shaky-1080p.mp4
if [[ ! -s $clip ]]; then
  echo "making $clip"
  # A still with detail at every scale: soft random blobs and a test card laid over them.
  "$ffmpeg" -hide_banner -loglevel error -y \
    -f lavfi -i "nullsrc=s=700x450,geq=lum='random(1)*255':cb='128+60*sin(X/40)':cr='128+60*cos(Y/30)',scale=2800:1800:flags=bicubic" \
    -f lavfi -i "testsrc2=s=1200x700" \
    -filter_complex "[0][1]overlay=800:550,format=yuv420p" -frames:v 1 "$still"
  "$ffmpeg" -hide_banner -loglevel error -y -loop 1 -framerate 30 -i "$still" -t "$seconds" \
    -vf "crop=1920:1080:'$pan_x':'$pan_y':exact=1,rotate=a='$turn':bilinear=1" \
    -c:v libx264 -preset fast -crf 14 -pix_fmt yuv420p "$clip"
fi
frames=$(( seconds * 30 ))

now() { date +%s.%N; }
echo
echo "== clip: 1920x1080, 30 fps, $frames frames, known pan, jitter and wobble"

t0=$(now)
"$bench" measure "$clip" >ours.csv 2>ours.log
t1=$(now)
"$ffmpeg" -hide_banner -loglevel error -y -i "$clip" -vf vidstabdetect=result=vidstab.trf -f null -
t2=$(now)
ours_time=$(echo "$t1 - $t0" | bc -l)
peer_time=$(echo "$t2 - $t1" | bc -l)
printf "\n%-44s %10s %10s\n" "measurement time (s)" "ours" "vidstab"
printf "%-44s %10.2f %10.2f   (ours/vidstab = %.2fx)\n" "whole clip, decode included" "$ours_time" "$peer_time" \
  "$(echo "$ours_time / $peer_time" | bc -l)"

# vid.stab's own per-frame estimate (its debug file: "0 dx dy angle zoom flag" per frame,
# the camera's motion, so the opposite of the picture's).
"$ffmpeg" -hide_banner -loglevel error -y -i "$clip" -vf vidstabtransform=input=vidstab.trf:debug=1 -f null -
grep -v '^#' global_motions.trf | awk '{print NR-1 "," (-$2) "," (-$3) "," (-$4)}' >vidstab.csv

# Known motion of the picture centre from frame n-1 to n (see the expressions above).
known() {
  awk -F, -v frames="$frames" 'function r(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
    function ox(n) { return 300 + r(1.5*n + 14*sin(n*0.9) + 9*sin(n*2.3)) }
    function oy(n) { return 210 + r(11*sin(n*1.3+1) + 5*sin(n*3.1)) }
    function th(n) { return 0.012*sin(n*1.1) + 0.006*sin(n*2.9) }
    BEGIN { for (n = 1; n < frames; n++) {
      ddx = ox(n) - ox(n-1); ddy = oy(n) - oy(n-1); t = th(n-1)
      print n "," (-(cos(t)*ddx - sin(t)*ddy)) "," (-(sin(t)*ddx + cos(t)*ddy)) "," (th(n-1) - th(n)) } }'
}
known >known.csv
# RMS and worst error of a "frame,dx,dy,da" file against the known motion.
errors() {
  awk -F, 'NR == FNR { kx[$1] = $2; ky[$1] = $3; ka[$1] = $4; next }
    ($1 in kx) { ex = $2 - kx[$1]; ey = $3 - ky[$1]; ea = $4 - ka[$1]; n++
      sp += ex*ex + ey*ey; sa += ea*ea; e = sqrt(ex*ex + ey*ey); if (e > mp) mp = e; if (ea*ea > ma*ma) ma = ea }
    END { printf "%.3f %.3f %.3f %.3f\n", sqrt(sp/n), mp, 1000*sqrt(sa/n), 1000*(ma < 0 ? -ma : ma) }' known.csv "$1"
}
read -r o_sp o_mp o_sa o_ma < <(errors <(tail -n +2 ours.csv | cut -d, -f1,3-5))
read -r v_sp v_mp v_sa v_ma < <(errors vidstab.csv)
printf "\n%-44s %10s %10s\n" "measurement error per frame pair" "ours" "vidstab"
printf "%-44s %10s %10s\n" "shift, RMS (px)" "$o_sp" "$v_sp"
printf "%-44s %10s %10s\n" "shift, worst (px)" "$o_mp" "$v_mp"
printf "%-44s %10s %10s\n" "rotation, RMS (mrad)" "$o_sa" "$v_sa"
printf "%-44s %10s %10s\n" "rotation, worst (mrad)" "$o_ma" "$v_ma"

# Residual shake: per-frame motion less its 1-second centred average (the pan stays),
# as RMS over the frames, measured by our measurement on each output.
"$bench" graph "$clip" "$work/commands.txt" >graph.txt 2>/dev/null
"$ffmpeg" -hide_banner -loglevel error -y -i "$clip" -vf "$(cat graph.txt)" -c:v libx264 -preset fast -crf 14 \
  -pix_fmt yuv420p ours-stabilized.mp4
"$ffmpeg" -hide_banner -loglevel error -y -i "$clip" -vf vidstabtransform=input=vidstab.trf -c:v libx264 -preset fast \
  -crf 14 -pix_fmt yuv420p vidstab-stabilized.mp4
shake() {
  "$bench" measure "$1" 2>/dev/null | tail -n +2 | awk -F, '{ x[NR] = $3; y[NR] = $4; a[NR] = $5 }
    END { h = 15; for (i = 2; i <= NR; i++) { lo = i - h < 2 ? 2 : i - h; hi = i + h > NR ? NR : i + h
        mx = my = ma = 0; for (k = lo; k <= hi; k++) { mx += x[k]; my += y[k]; ma += a[k] }
        c = hi - lo + 1; ex = x[i] - mx/c; ey = y[i] - my/c; ea = a[i] - ma/c
        sp += ex*ex + ey*ey; sa += ea*ea; n++ }
      # The corner of the frame moves by the shift plus the turn times the half diagonal.
      r = sqrt(1920*1920 + 1080*1080) / 2
      printf "%.3f %.3f %.3f\n", sqrt(sp/n), 1000*sqrt(sa/n), sqrt((sp + sa*r*r)/n) }'
}
read -r in_p in_a in_c < <(shake "$clip")
read -r o_p o_a o_c < <(shake ours-stabilized.mp4)
read -r v_p v_a v_c < <(shake vidstab-stabilized.mp4)
printf "\n%-44s %10s %10s %10s\n" "residual shake (our measurement)" "input" "ours" "vidstab"
printf "%-44s %10s %10s %10s\n" "shift, RMS per frame (px)" "$in_p" "$o_p" "$v_p"
printf "%-44s %10s %10s %10s\n" "rotation, RMS per frame (mrad)" "$in_a" "$o_a" "$v_a"
printf "%-44s %10s %10s %10s\n" "frame corner, RMS per frame (px)" "$in_c" "$o_c" "$v_c"
