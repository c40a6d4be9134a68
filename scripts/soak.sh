#!/bin/sh
# Soak: each mode of the real daemon in the simulated device (--fast, no
# transcript) over a generated trace of SAMPLES samples (default 1000000),
# long enough to cross the run check's 60000-cycle wrap and pulse mode's
# sample-counter wrap many times; the tilt trace changes, removes and spoils
# the gain file every few hundred samples. Checks per mode: the daemon stays
# up and ends in order (clean verdict, exit message, exit record), its own
# memory (RssAnon) and open descriptors at the end equal those after
# start-up, and its CSV lines equal build/brenvod-trace's for the same trace,
# elapsed field aside.
#
#   scripts/soak.sh [SAMPLES] [MODE...]
#
# Prints a table: mode, samples, wall seconds, samples/s, VmRSS and RssAnon
# (kB) and fds at start and end; then every failed check. Exits 1 when a
# check failed. Work files go to build/soak/ (BRENVOD_BUILD_DIR picks another
# build tree).
set -eu
cd "$(dirname "$0")/.."
build="${BRENVOD_BUILD_DIR:-build}"
samples="${1:-1000000}"
[ $# -gt 0 ] && shift
case "$samples" in
''|*[!0-9]*) echo "usage: scripts/soak.sh [SAMPLES] [gesture|pulse|tilt...]" >&2; exit 2 ;;
esac
modes="${*:-gesture pulse tilt}"
for tool in brenvod brenvod-sim brenvod-trace; do
    [ -x "$build/$tool" ] || { echo "soak.sh: $build/$tool missing; run scripts/build.sh" >&2; exit 2; }
done
work="$build/soak"
rm -rf "$work"
mkdir -p "$work"

failed=0
for mode in $modes; do
    python3 scripts/soak_run.py "$mode" "$samples" "$work" >"$work/$mode.json" || failed=1
done
python3 - "$work" $modes <<'PY'
import json, sys
work, modes = sys.argv[1], sys.argv[2:]
print("%-8s %9s %8s %10s %9s %9s %10s %8s %9s %7s" % ("mode", "samples", "wall_s", "samples/s",
      "rss_start", "rss_end", "anon_start", "anon_end", "fds_start", "fds_end"))
problems = []
for mode in modes:
    try:
        row = json.load(open("%s/%s.json" % (work, mode)))
    except (OSError, ValueError):
        problems.append("%s: no result" % mode)
        continue
    show = lambda v: "?" if v is None else str(v)
    print("%-8s %9d %8.1f %10.0f %9s %9s %10s %8s %9s %7s" % (mode, row["samples"], row["wall_seconds"],
          row["samples"] / max(row["wall_seconds"], 1e-9), show(row["rss_start"]), show(row["rss_end"]),
          show(row["anon_start"]), show(row["anon_end"]), show(row["fds_start"]), show(row["fds_end"])))
    problems += ["%s: %s" % (mode, f) for f in row["failures"]]
for p in problems:
    print("soak.sh: " + p, file=sys.stderr)
PY
exit "$failed"
