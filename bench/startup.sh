#!/bin/sh
# Launch -> first paint of the first window, in milliseconds.
# Usage: bench/startup.sh [path/to/tarvel] [runs]   (needs $DISPLAY, or set QT_QPA_PLATFORM=offscreen)
set -eu
APP=${1:-"$(dirname "$0")/../build/bin/tarvel"}
RUNS=${2:-5}
i=0
total=0
best=
while [ "$i" -lt "$RUNS" ]; do
    start=$(date +%s%3N)
    painted=$("$APP" --benchmark-startup | awk '/^first-paint-epoch-ms/ {print $2}')
    ms=$((painted - start))
    echo "run $((i + 1)): ${ms} ms"
    total=$((total + ms))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    i=$((i + 1))
done
echo "launch to first paint: mean $((total / RUNS)) ms, best ${best} ms over ${RUNS} runs"
