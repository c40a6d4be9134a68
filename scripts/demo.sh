#!/bin/sh
# The daemon's main job on the simulated device: gesture mode over a shipped
# trace of hand swipes. Shows what the daemon printed, what it wrote to the
# driver and to its files, a summary of the gestures and a plot.
#   scripts/demo.sh [trace] [daemon options...]
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null

trace="${1:-scenarios/demo_gesture.trace}"
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- -clog
out=out/demo
mkdir -p "$out"

build/brenvod-sim --show -o "$out" --trace "$trace" -- build/brenvod "$@" | grep -v '^[0-9]\{6\},'
echo
echo "== summary =="
tools/brenvod-plot "$out/stdout" -o "$out/plot.png" --summary
