#!/usr/bin/env bash
# Auto Reframe's tracking pass beside a bare ffmpeg decode with exactly the pass's own decode
# arguments (same input options, same fps and scale filter, same pixel format; the pass's
# arguments are printed by the program itself), on a 2-minute and a 10-minute 1080p clip and a
# 2-minute 4K clip of a face moving across the frame; target: wall at most 1.15x the decode's.
# With JOB=1, then the whole job beside a bare run of the job's own encode command on the
# 2-minute clip.
# Interleaved pairs with medians, CPU time and peak memory (see bench/fair.sh).
#   bench/reframe.sh [BUILD_DIR] [MEDIA_DIR]      RUNS=N pairs, LOAD=1 under a load of 2x the cores,
#                                                 CLIPS="1080p-2min 1080p-10min 2160p-2min", JOB=1 adds the job
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/reframe_common.sh"
echo "Auto Reframe tracking against a bare decode with the pass's own arguments; $(nproc) cores, $fair_runs pairs"
for which in ${CLIPS:-1080p-2min 1080p-10min 2160p-2min}; do
  clip=$(clip_named "$which")
  cat "$clip" >/dev/null # the same page cache for both sides
  read -r width height duration < <("$bench" probe "$clip")
  mapfile -t decode < <("$bench" decode-args "$clip")
  ours=("$bench" track "$clip" "$width" "$height" "$duration")
  peer=("$ffmpeg" "${decode[@]}")
  [[ $which == 1080p-2min ]] && echo "   the peer: ffmpeg ${decode[*]}"
  fair_compare "tracking pass, $which ($width x $height, ${duration%.*} s) | bare decode" ours peer 1.15
done

if [[ ${JOB:-0} != 0 ]]; then
  # The whole job (probe, track, path, encode) beside the job's own encode command alone.
  mapfile -t encode < <("$bench" encode-args "$clip_2min" "$media" 2>/dev/null)
  ours=("$bench" job "$clip_2min" "$media/reframe-bench-job.mp4")
  peer=("$ffmpeg" "${encode[@]}")
  fair_compare "whole job, 1080p-2min | bare encode of the same graph" ours peer
  rm -f "$media/reframe-bench-job.mp4" "$media/reframe-bench-bare.mp4"
fi
