# Shared by the image benchmark scripts (sourced, not run): the build's runner, a scratch
# folder, test photos made from a Debian sample photo, and a measuring helper.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${BUILD:-build}"
runs="${RUNS:-3}"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
cmake --build "$build" --target image_bench >/dev/null
ours="$build/bench/image_bench"
work="$(mktemp -d /tmp/tarvel-image-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
# Debian's ImageMagick policy caps a picture at 128 MP and 256 MiB of memory; the peer gets
# room for a 48 MP result instead of failing.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick"
export QT_QPA_PLATFORM=offscreen TARVEL_MODELS_DIR="${TARVEL_MODELS_DIR:-$PWD/$build/bin/Models}"

# photo W H NAME.jpg: a real photo (OpenCV's sample data from opencv-doc) enlarged to W×H
# with a little grain, as a camera would give it.
photo() {
  local sample=/usr/share/doc/opencv-doc/examples/data/messi5.jpg input=(-i)
  if [ -f "$sample" ]; then input+=("$sample"); else input=(-f lavfi -i testsrc2=size=640x480:duration=1); fi
  ffmpeg -hide_banner -loglevel error -nostdin -y "${input[@]}" -frames:v 1 \
    -vf "scale=$1:$2:flags=lanczos,noise=alls=6:allf=t" -q:v 2 "$work/$3"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# measure OUTPUT COMMAND…: runs it $runs times (removing OUTPUT first) and prints the median
# wall time in seconds and the median peak memory in MB.
measure() {
  local out="$1"; shift
  local times=() peaks=()
  for _ in $(seq "$runs"); do
    rm -f "$out"
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; echo "failed: $*" >&2; return 1; }
    read -r wall peak <"$work/time"
    times+=("$wall"); peaks+=("$peak")
  done
  printf "%s %s\n" "$(printf "%s\n" "${times[@]}" | median)" "$(printf "%s\n" "${peaks[@]}" | median | awk '{printf "%.0f", $1 / 1024}')"
}

# row LABEL OURS-RESULT PEER-NAME PEER-RESULT: one line of the table with the ratios.
row() {
  read -r ot om <<<"$2"
  read -r pt pm <<<"$4"
  awk -v l="$1" -v ot="$ot" -v om="$om" -v p="$3" -v pt="$pt" -v pm="$pm" 'BEGIN {
    printf "%-26s ours %6.2f s %5d MB | %-13s %6.2f s %5d MB | time %.2fx  memory %.2fx\n",
      l, ot, om, p, pt, pm, (pt > 0 ? ot / pt : 0), (pm > 0 ? om / pm : 0) }'
}
