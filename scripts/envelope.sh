#!/bin/sh
# Measures the detector envelope and writes it into docs/envelope/ and the
# README's "Detector envelope" section: gesture, pulse and tilt sweeps over
# generated traces, every run scored against its truth, heat maps and plain
# statements of where each mode works.
#   scripts/envelope.sh                    full grids, the in-process trace runner
#   scripts/envelope.sh --runner sim --small
#                                          small grids through the daemon binary on
#                                          the simulated device (slow, works without
#                                          the trace runner)
# Needs a build in build/ (or $BUILD_DIR). Runs in a few minutes with the
# trace runner; the small sim grids take about three minutes.
set -eu
cd "$(dirname "$0")/.."
runner=trace
small=no
while [ $# -gt 0 ]; do
    case "$1" in
        --runner) runner="$2"; shift 2 ;;
        --small) small=yes; shift ;;
        *) echo "usage: scripts/envelope.sh [--runner trace|sim] [--small]" >&2; exit 2 ;;
    esac
done
build="${BUILD_DIR:-build}"
out=docs/envelope
rm -rf "$out"
mkdir -p "$out"
label=" ($runner runner)"

if [ "$small" = yes ]; then
    gesture="--grid width=3,4,6,8,12,16,24,32 --grid amp=40,80,160 --grid lag=1,2,3 --grid noise=0.7 --seeds 1"
    pulse="--grid bpm=60,90,120 --grid amplitude=15,30,60,110,200 --seeds 1"
    tilt="--grid balance=-0.6,-0.3,-0.1,0.1,0.3,0.6 --grid gain=700,1000,1500 --seeds 1"
else
    gesture="--seeds 20"
    pulse="--seeds 5"
    tilt="--seeds 5"
fi
log="$out/sweeps.log"
: >"$log"
for mode in gesture pulse tilt; do
    eval "opts=\$$mode"
    echo "== tools/brenvod-sweep $mode $opts --runner $runner" | tee -a "$log"
    # shellcheck disable=SC2086
    tools/brenvod-sweep "$mode" $opts --runner "$runner" --build "$build" \
        --label "$label" -o "$out/$mode" | tee -a "$log"
done

/usr/bin/python3 - "$out" "$runner" "$small" <<'PY'
import json, os, sys
out, runner, small = sys.argv[1:4]
cmd = "scripts/envelope.sh" + ("" if runner == "trace" else " --runner " + runner) + \
      (" --small" if small == "yes" else "")
text = ["<!-- envelope:begin (written by %s) -->" % cmd, "",
        "Measured by `%s` with the %s runner%s; data and every heat map in "
        "`docs/envelope/` (`*/runs.csv`, `*/summary.json`, `sweeps.log`)." % (
            cmd, runner, ", small grids" if small == "yes" else ""), ""]
if small == "yes":
    text += ["A first, small measurement: one seed per cell, so each share rests on a "
             "few events (two of each kind per run, pooled over the other keys). "
             "`scripts/envelope.sh` with the trace runner measures the full grids.", ""]
titles = {"gesture": "Gesture: swipes up and down (two of each per run)",
          "pulse": "Pulse: rate error by amplitude (the sensor's gain) and rate",
          "tilt": "Tilt: angle error by balance and gain"}
for mode in ("gesture", "pulse", "tilt"):
    with open(os.path.join(out, mode, "summary.json")) as f:
        s = json.load(f)
    text += ["**%s** — %d runs, grid %s, %d seed(s) per cell." % (
        titles[mode], s["runs"], ", ".join("%s %s" % (k, "/".join("%g" % x for x in v))
                                           for k, v in s["grid"].items()), s["seeds"]), ""]
    text += ["- %s" % line for line in s["envelope"]] + [""]
    for m in s["maps"]:
        text.append("![%s](docs/envelope/%s/%s)" % (m[:-4], mode, m))
    text.append("")
text.append("<!-- envelope:end -->")
section = "\n".join(text) + "\n"
with open(os.path.join(out, "README.md"), "w") as f:
    f.write("# Detector envelope\n\n" + section.replace("docs/envelope/", ""))
with open("README.md") as f:
    readme = f.read()
begin = readme.find("<!-- envelope:begin")
end = readme.find("<!-- envelope:end -->")
if begin < 0 or end < 0:
    sys.exit("envelope: README.md lacks the envelope markers")
readme = readme[:begin] + section + readme[end + len("<!-- envelope:end -->\n"):]
with open("README.md", "w") as f:
    f.write(readme)
print("wrote %s/README.md and the README's Detector envelope section" % out)
PY
