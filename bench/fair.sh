# Shared by the benchmark scripts that hold us against a peer (sourced, not run): interleaved
# pairs (ours, peer, ours, peer…), medians of wall time, CPU time and peak memory, and the
# load average before and after, so that every figure says what the machine was doing.
#   RUNS=N   pairs per comparison (at least 3; default 3)
#   LOAD=1   twice the cores spin in busy loops while the script runs (killed at its end)
#   FAIR_RUNSTAT=PATH   bench/runstat, built, for CPU times to the microsecond (a launch takes
#                       less than /usr/bin/time's hundredth of a second can show)
if [[ -n ${FAIR_RUNSTAT:-} ]]; then
  [ -x "$FAIR_RUNSTAT" ] || { echo "FAIR_RUNSTAT: $FAIR_RUNSTAT is not a program" >&2; exit 1; }
else
  [ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
fi
fair_runs=${RUNS:-3}
((fair_runs >= 3)) || fair_runs=3
fair_tmp=$(mktemp -d /tmp/tarvel-fair-XXXXXX)
fair_load_pids=()

fair_cleanup() {
  local p
  for p in "${fair_load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$fair_tmp"
}
trap fair_cleanup EXIT

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

if [[ ${LOAD:-0} != 0 ]]; then
  for _ in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    fair_load_pids+=($!)
  done
  echo "load: $((2 * $(nproc))) busy loops started (twice the cores); load average $(load_average)"
  sleep 5 # let the load average rise a little
fi

fair_median() { sort -g | awk '{a[NR] = $1} END {if (NR == 0) print 0; else print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

# fair_measure NAME CMD…: runs CMD once (standard output thrown away, or with FAIR_WALL=paint
# kept in $fair_tmp/NAME.out; standard error in NAME.err) and appends "wall cpu peakMB" to $fair_tmp/NAME. Wall time is the
# process's own, or, with FAIR_WALL=paint, from just before the start to the first paint the
# program reports ("first-paint-epoch-ms N"). CPU time is user + system, the children it
# waited for included; peak memory is the largest resident set of one process in the run.
fair_measure() {
  local name=$1
  shift
  local start wall cpu peak painted
  local out=/dev/null
  [[ ${FAIR_WALL:-} == paint ]] && out=$fair_tmp/$name.out
  start=$(date +%s%3N)
  local timer=(/usr/bin/time -f "%e %U %S %M" -o "$fair_tmp/$name.time")
  [[ -n ${FAIR_RUNSTAT:-} ]] && timer=("$FAIR_RUNSTAT" "$fair_tmp/$name.time")
  if ! "${timer[@]}" "$@" >"$out" 2>"$fair_tmp/$name.err"; then
    tail -5 "$fair_tmp/$name.err" >&2
    echo "failed: $*" >&2
    return 1
  fi
  read -r wall user sys peak < <(tail -1 "$fair_tmp/$name.time")
  if [[ ${FAIR_WALL:-} == paint ]]; then
    painted=$(awk '/^first-paint-epoch-ms/ {print $2}' "$fair_tmp/$name.out")
    [[ -n $painted ]] || { echo "no first paint reported: $*" >&2; return 1; }
    wall=$(awk -v p="$painted" -v s="$start" 'BEGIN {printf "%.3f", (p - s) / 1000}')
  fi
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.4f", u + s}')
  peak=$(awk -v k="$peak" 'BEGIN {printf "%.1f", k / 1024}')
  echo "$wall $cpu $peak" >>"$fair_tmp/$name"
}

# fair_compare TITLE OURS_ARRAY PEER_ARRAY [TARGET_WALL [TARGET_CPU]]: interleaved pairs of the
# two commands (arrays named by the arguments), each pair's figures, then the medians and the
# ratios ours/peer; a target given is checked against the median ratio.
fair_compare() {
  local title=$1 target_wall=${4:-} target_cpu=${5:-}
  local -n fair_ours=$2 fair_peer=$3
  rm -f "$fair_tmp/ours" "$fair_tmp/peer"
  echo
  echo "== $title"
  echo "   load average before: $(load_average)"
  printf "   %-5s %10s %9s %9s   %10s %9s %9s\n" pair "ours wall" "CPU" "peak" "peer wall" "CPU" "peak"
  local i
  for i in $(seq "$fair_runs"); do
    fair_measure ours "${fair_ours[@]}" || return 1
    fair_measure peer "${fair_peer[@]}" || return 1
    read -r ow oc op < <(tail -1 "$fair_tmp/ours")
    read -r pw pc pp < <(tail -1 "$fair_tmp/peer")
    printf "   %-5s %8.3f s %7.3f s %6.0f MB   %8.3f s %7.3f s %6.0f MB\n" "$i" "$ow" "$oc" "$op" "$pw" "$pc" "$pp"
  done
  local mw mc mp nw nc np
  mw=$(cut -d' ' -f1 "$fair_tmp/ours" | fair_median)
  mc=$(cut -d' ' -f2 "$fair_tmp/ours" | fair_median)
  mp=$(cut -d' ' -f3 "$fair_tmp/ours" | fair_median)
  nw=$(cut -d' ' -f1 "$fair_tmp/peer" | fair_median)
  nc=$(cut -d' ' -f2 "$fair_tmp/peer" | fair_median)
  np=$(cut -d' ' -f3 "$fair_tmp/peer" | fair_median)
  printf "   %-5s %8.3f s %7.3f s %6.0f MB   %8.3f s %7.3f s %6.0f MB\n" median "$mw" "$mc" "$mp" "$nw" "$nc" "$np"
  awk -v mw="$mw" -v mc="$mc" -v mp="$mp" -v nw="$nw" -v nc="$nc" -v np="$np" -v tw="$target_wall" -v tc="$target_cpu" 'BEGIN {
    rw = nw > 0 ? mw / nw : 0; rc = nc > 0 ? mc / nc : 0; rp = np > 0 ? mp / np : 0
    printf "   ours/peer: wall %.2fx, CPU %.2fx, peak memory %.2fx", rw, rc, rp
    if (tw != "") printf "; wall target <= %sx %s", tw, (rw <= tw ? "holds" : "MISSED")
    if (tc != "") printf "; CPU target <= %sx %s", tc, (rc <= tc ? "holds" : "MISSED")
    printf "\n" }'
  echo "   load average after: $(load_average)"
}
