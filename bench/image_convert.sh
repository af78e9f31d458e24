#!/usr/bin/env bash
# The Image Converter's work beside ImageMagick, libvips and libheif's own converter on the
# same photos in one run (run by hand, not a test). Each row runs ours and the peer in
# interleaved pairs (ours, peer, ours, peer…; RUNS pairs, at least 3) and prints the medians
# of wall time, CPU time (user + system) and peak memory, the output sizes (the same work:
# the peers are asked for the zlib level, row filters and TIFF compression we write) and the
# load average, which matters on a shared machine. The 48 MP PNG and TIFF rows say whether
# peak memory is at most 1.5x and time at most 1.2x libvips'.
#   bench/image_convert.sh        (BUILD=build RUNS=3; needs imagemagick, libvips-tools,
#                                  libheif-examples; opencv-doc for a real photo)
source "$(dirname "$0")/image_common.sh"
[ "$runs" -ge 3 ] || runs=3
for tool in convert-im6.q16 vips heif-convert heif-enc; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
echo "Making 12 MP and 48 MP photos in $work ..."
photo 4000 3000 p12.jpg
photo 8000 6000 p48.jpg
vips copy "$work/p12.jpg" "$work/p12.png"
heif-enc -q 85 -o "$work/p12.heic" "$work/p12.jpg" >/dev/null
heif-enc -q 85 -o "$work/p48.heic" "$work/p48.jpg" >/dev/null
o="$work/out"

# once OUTPUT COMMAND…: one run; prints wall seconds, CPU seconds and peak memory in kB.
once() {
  local out="$1"; shift
  rm -f "$out"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" \
    || { cat "$work/err" >&2; echo "failed: $*" >&2; return 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

# compare LABEL PEER-NAME OURS-OUTPUT PEER-OUTPUT [TARGETS]: runs the arrays `ours_cmd` and
# `peer_cmd` in interleaved pairs and prints one row of medians and ratios; with TARGETS
# ("memory time") it also says whether our ratios are within them.
compare() {
  local label="$1" peer="$2" ours_out="$3" peer_out="$4" targets="${5:-}"
  local ow=() oc=() om=() pw=() pc=() pm=() w c m
  local load_before load_after
  load_before="$(cut -d' ' -f1 /proc/loadavg)"
  for _ in $(seq "$runs"); do
    read -r w c m < <(once "$ours_out" "${ours_cmd[@]}"); ow+=("$w"); oc+=("$c"); om+=("$m")
    read -r w c m < <(once "$peer_out" "${peer_cmd[@]}"); pw+=("$w"); pc+=("$c"); pm+=("$m")
  done
  load_after="$(cut -d' ' -f1 /proc/loadavg)"
  local med_ow med_oc med_om med_pw med_pc med_pm
  med_ow="$(printf "%s\n" "${ow[@]}" | median)"; med_oc="$(printf "%s\n" "${oc[@]}" | median)"
  med_om="$(printf "%s\n" "${om[@]}" | median)"; med_pw="$(printf "%s\n" "${pw[@]}" | median)"
  med_pc="$(printf "%s\n" "${pc[@]}" | median)"; med_pm="$(printf "%s\n" "${pm[@]}" | median)"
  awk -v l="$label" -v p="$peer" -v ow="$med_ow" -v oc="$med_oc" -v om="$med_om" -v pw="$med_pw" -v pc="$med_pc" \
      -v pm="$med_pm" -v os="$(stat -c %s "$ours_out")" -v ps="$(stat -c %s "$peer_out")" -v lb="$load_before" \
      -v la="$load_after" -v t="$targets" 'BEGIN {
    printf "%-22s ours %6.2f s cpu %6.2f s %5.0f MiB %6.1f MB | %-12s %6.2f s cpu %6.2f s %5.0f MiB %6.1f MB | time %.2fx cpu %.2fx memory %.2fx | load %s-%s\n",
      l, ow, oc, om / 1024, os / 1e6, p, pw, pc, pm / 1024, ps / 1e6, ow / pw, oc / pc, om / pm, lb, la
    if (t != "") {
      split(t, limit, " ")
      printf "%-22s target memory <= %.1fx: %s; time <= %.1fx: %s\n", "", limit[1], (om / pm <= limit[1] ? "holds" : "MISSED"),
        limit[2], (ow / pw <= limit[2] ? "holds" : "MISSED")
    }
  }'
}

echo
echo "$(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (a shared machine: other work may run)"
echo "$runs interleaved pairs per row; medians. Sizes: the outputs of the last pair."
echo

ours_cmd=("$ours" convert "$work/p48.jpg" $o.png png 0 0.85)
peer_cmd=(vips copy "$work/p48.jpg" "$o-peer.png[compression=3,filter=all]")
compare "48 MP JPEG -> PNG" "libvips" $o.png $o-peer.png "1.5 1.2"
ours_cmd=("$ours" convert "$work/p48.jpg" $o.tiff tiff 0 0.85)
peer_cmd=(vips copy "$work/p48.jpg" "$o-peer.tiff[compression=lzw,predictor=horizontal]")
compare "48 MP JPEG -> TIFF" "libvips" $o.tiff $o-peer.tiff "1.5 1.2"

ours_cmd=("$ours" convert "$work/p12.jpg" $o.png png 0 0.85)
peer_cmd=(convert-im6.q16 "$work/p12.jpg" -define png:compression-level=3 $o-peer.png)
compare "12 MP JPEG -> PNG" "ImageMagick" $o.png $o-peer.png
peer_cmd=(vips copy "$work/p12.jpg" "$o-peer.png[compression=3,filter=all]")
compare "12 MP JPEG -> PNG" "libvips" $o.png $o-peer.png
ours_cmd=("$ours" convert "$work/p12.png" $o.jpg jpeg 0 0.85)
peer_cmd=(vips copy "$work/p12.png" "$o-peer.jpg[Q=85]")
compare "12 MP PNG -> JPEG" "libvips" $o.jpg $o-peer.jpg
ours_cmd=("$ours" convert "$work/p12.heic" $o.jpg jpeg 0 0.85)
peer_cmd=(heif-convert -q 85 "$work/p12.heic" $o-peer.jpg)
compare "12 MP HEIC -> JPEG" "heif-convert" $o.jpg $o-peer.jpg
ours_cmd=("$ours" convert "$work/p12.jpg" $o.jpg jpeg 2048 0.85)
peer_cmd=(convert-im6.q16 "$work/p12.jpg" -auto-orient -resize 2048x2048 -quality 85 $o-peer.jpg)
compare "12 MP JPEG -> 2048 JPEG" "ImageMagick" $o.jpg $o-peer.jpg
peer_cmd=(vips thumbnail "$work/p12.jpg" "$o-peer.jpg[Q=85]" 2048)
compare "12 MP JPEG -> 2048 JPEG" "libvips" $o.jpg $o-peer.jpg
ours_cmd=("$ours" convert "$work/p48.jpg" $o.jpg jpeg 0 0.85)
peer_cmd=(vips copy "$work/p48.jpg" "$o-peer.jpg[Q=85]")
compare "48 MP JPEG -> JPEG" "libvips" $o.jpg $o-peer.jpg
ours_cmd=("$ours" convert "$work/p48.heic" $o.jpg jpeg 0 0.85)
peer_cmd=(heif-convert -q 85 "$work/p48.heic" $o-peer.jpg)
compare "48 MP HEIC -> JPEG" "heif-convert" $o.jpg $o-peer.jpg
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
