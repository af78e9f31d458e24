#!/usr/bin/env bash
# How close Auto Reframe's tracking pass can come to its bare decode on this machine. The pass
# does two works: the decode of the samples (the peer of bench/reframe.sh) and the detection
# on them. This runs, interleaved per round:
#   decode    the bare decode with the pass's own arguments, alone;
#   detect    the pass on a clip of the very same samples, stored raw, so nothing but
#             detection is left (the real pass code, its workers and its queue);
#   together  both of those at once as two unconnected processes: the time both works take
#             when nothing couples them, which no pass doing both can beat by much;
#   pass      the real pass on the clip.
# Prints medians, CPU time and peak memory, with together/decode (the machine's bound) beside
# pass/decode (ours) and the target of 1.15x. Run by hand, not a test.
#   bench/reframe_bound.sh [BUILD_DIR] [MEDIA_DIR]   RUNS=N rounds (at least 3), LOAD=1 under a
#                                                    load of 2x the cores, CLIPS= as bench/reframe.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/reframe_common.sh"

median_of() { cut -d' ' -f"$2" "$fair_tmp/$1" | fair_median; }

echo "Auto Reframe's pass beside the bound of its two works on this machine; $(nproc) cores, $fair_runs rounds"
for which in ${CLIPS:-1080p-2min 1080p-10min 2160p-2min}; do
  clip=$(clip_named "$which")
  read -r width height duration < <("$bench" probe "$clip")
  mapfile -t decode < <("$bench" decode-args "$clip")
  # The samples exactly as the decode gives them (its last two arguments are "-f rawvideo
  # pipe:1"), stored raw at the sampling rate: the pass on them only detects.
  size=$(printf "%s\n" "${decode[@]}" | sed -n 's/.*scale=w=\([0-9]*\):h=\([0-9]*\).*/\1x\2/p')
  rate=$(printf "%s\n" "${decode[@]}" | sed -n 's/^fps=\([0-9.]*\):.*/\1/p')
  [[ -n $size && -n $rate ]] || { echo "no sampling rate or scale in the decode's arguments" >&2; exit 1; }
  samples=$fair_tmp/samples.nut
  "$ffmpeg" "${decode[@]}" | "$ffmpeg" -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt bgr24 \
    -s "$size" -framerate "$rate" -i pipe:0 -c:v rawvideo -f nut "$samples"
  read -r sw sh sd < <("$bench" probe "$samples")
  cat "$clip" "$samples" >/dev/null # the same page cache for every run
  peer=("$ffmpeg" "${decode[@]}")
  detect=("$bench" track "$samples" "$sw" "$sh" "$sd")
  pass=("$bench" track "$clip" "$width" "$height" "$duration")
  rm -f "$fair_tmp"/{decode,detect,with-decode,with-detect,together,pass}
  echo
  echo "== $which ($width x $height, ${duration%.*} s; samples $size)"
  echo "   load average before: $(load_average)"
  printf "   %-5s %9s %9s %9s %9s\n" round decode detect together pass
  for i in $(seq "$fair_runs"); do
    fair_measure decode "${peer[@]}"
    fair_measure detect "${detect[@]}"
    fair_measure with-decode "${peer[@]}" &
    both=($!)
    fair_measure with-detect "${detect[@]}" &
    both+=($!)
    wait "${both[@]}" # only these two: the busy loops of LOAD=1 are children too
    fair_measure pass "${pass[@]}"
    # Both at once take as long as the later of the two.
    paste -d' ' <(tail -1 "$fair_tmp/with-decode") <(tail -1 "$fair_tmp/with-detect") |
      awk '{w = ($1 > $4 ? $1 : $4); p = ($3 > $6 ? $3 : $6); printf "%s %.4f %.1f\n", w, $2 + $5, p}' >>"$fair_tmp/together"
    printf "   %-5s %7.2f s %7.2f s %7.2f s %7.2f s\n" "$i" "$(tail -1 "$fair_tmp/decode" | cut -d' ' -f1)" \
      "$(tail -1 "$fair_tmp/detect" | cut -d' ' -f1)" "$(tail -1 "$fair_tmp/together" | cut -d' ' -f1)" \
      "$(tail -1 "$fair_tmp/pass" | cut -d' ' -f1)"
  done
  for name in decode detect together pass; do
    printf "   median %-9s wall %7.2f s  CPU %7.2f s  peak %5.0f MB\n" "$name" \
      "$(median_of "$name" 1)" "$(median_of "$name" 2)" "$(median_of "$name" 3)"
  done
  awk -v d="$(median_of decode 1)" -v t="$(median_of together 1)" -v p="$(median_of pass 1)" 'BEGIN {
    printf "   together/decode %.2fx (the bound here)   pass/decode %.2fx (ours)   target <= 1.15x: %s\n",
      t / d, p / d, (p / d <= 1.15 ? "holds" : (t / d > 1.15 ? "MISSED, and beyond the bound" : "MISSED")) }'
  echo "   load average after: $(load_average)"
  rm -f "$samples"
done
