#!/bin/sh
# The daemon on the simulated device, with a summary and a plot.
#   scripts/demo.sh                  gesture mode over scenarios/demo_gesture.trace
#   scripts/demo.sh pulse            pulse mode, the driver making 83.9 samples/s (30 s)
#   scripts/demo.sh tilt             tilt mode with a gain file, and a gain change mid-run
#   scripts/demo.sh TRACE [daemon options...]   any trace (default options: -clog)
# Shows what the daemon printed (CSV lines left out), what it wrote to the
# driver and to its files, the simulator's summary, and a plot.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh >/dev/null

out=out/demo
mkdir -p "$out"
sim_opts=""
case "${1:-}" in
pulse)
    shift
    trace=scenarios/pulse_72_to_96.trace
    # The real device's driver sets the pace; the loop itself never sleeps.
    sim_opts="--rate 83.9 --prop persist.service.orv.gesture=0"
    set -- -pulse -clog ;;
tilt)
    shift
    # The gain starts at 1.0 and becomes 2.0 at sample 500, as if another
    # program rewrote /data/misc/tilt_para while the daemon runs.
    trace="$out/tilt_gain_change.trace"
    awk '/^[ \t]*(#|$)/ { print; next }
         { n++; if (n == 500) print "file tilt_para \"2000\\n\""; print }' scenarios/tilt_sweep.trace >"$trace"
    sim_opts="--file tilt_para=1000\\n"
    set -- -tilt -clog ;;
*)
    trace="${1:-scenarios/demo_gesture.trace}"
    [ $# -gt 0 ] && shift
    [ $# -gt 0 ] || set -- -clog ;;
esac

# shellcheck disable=SC2086  # sim_opts is a list of options
build/brenvod-sim --show -o "$out" --trace "$trace" $sim_opts -- build/brenvod "$@" | grep -v '^[0-9]\{6\},'
echo
echo "== plot =="
tools/brenvod-plot "$out/stdout" -o "$out/plot.png" --summary
