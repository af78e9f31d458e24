#!/usr/bin/env bash
# Launch to first paint: Tarvel beside a bare Qt 6 window (bench/bare_window.cpp: Qt Widgets
# alone, a 1280x800 window reporting its first paint the same way), interleaved pairs from one
# run, with CPU time and peak memory of each whole run (both quit at their first paint).
# Targets: first paint at most 1.5x the bare window's, CPU time at most 2x.
# Both get the same Qt platform ($QT_QPA_PLATFORM; offscreen when there is no display) and the
# same scratch home, so neither reads the user's settings. Tarvel's first launch there, with
# nothing remembered yet (its encoder list is asked of ffmpeg), is shown on its own and not
# counted.
#   bench/startup.sh [BUILD_DIR]      RUNS=N pairs (default 5), LOAD=1 under a load of 2x the cores
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
cmake --build "$build" --target tarvel bare_window runstat >/dev/null
RUNS=${RUNS:-5}
export FAIR_RUNSTAT=$build/bench/runstat
source "$here/fair.sh"

[[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]] || export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
home=$fair_tmp/home
mkdir -p "$home/config" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime
unset TARVEL_SETTINGS_FILE TARVEL_HELPERS_DIR

ours=("$build/bin/tarvel" --benchmark-startup)
peer=("$build/bench/bare_window")
export FAIR_WALL=paint
echo "Launch to first paint; Qt platform ${QT_QPA_PLATFORM:-from the desktop}; $(nproc) cores"
fair_measure first "${ours[@]}"
read -r w c p <"$fair_tmp/first"
printf "   Tarvel's first launch (nothing remembered): first paint %.3f s, CPU %.3f s, peak %.0f MB\n" "$w" "$c" "$p"
fair_measure warm "${peer[@]}" # the same page cache for the peer
fair_compare "launch to first paint | bare Qt 6 window" ours peer 1.5 2
