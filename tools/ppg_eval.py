#!/usr/bin/python3
"""Run the pulse pipeline over the public PPG recordings and compare its rate
with each recording's reference heart rate.

Each recording is converted with ppg_to_trace.py and fed through pulse mode's
own code by the trace runner (build it first:
cmake --build build --target brenvod-trace), or with --sim through the real
daemon in the simulated device (targets brenvod and brenvod-sim). Both print
the daemon's -clog lines; the rate is read on every 83rd sample. Estimates
made before the ring holds a full window and its lags (512 samples, about
6 s) are left out as warm-up.

Reported per recording: estimates after warm-up, share of valid estimates
(a rate of 30..200, not 0 or -1), mean absolute error of the valid estimates
against the reference in beats per minute, and the median valid rate.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WARM_UP_SAMPLES = 335 + 177
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from brenvod_tools.sample_rate import SAMPLE_RATE_HZ as TRACE_RATE  # noqa: E402

# name, samples per second for one-column files, reference
RECORDINGS = [
    ("data.csv", 100.0, 60.0),      # "about 60" from the first detected beats
    ("data2.csv", None, 62.376),    # whole recording
    ("data3.csv", None, [100.0, 96.8, 97.2, 97.9, 96.7, 96.8, 96.8, 95.0, 92.9, 96.7, 99.2]),
    ("ring_data.csv", 32.0, None),  # no reference documented
]


def default_data_dir():
    for d in (os.path.join(REPO, "..", "shared", "data", "ppg"),):
        if os.path.isdir(d):
            return os.path.normpath(d)
    return "data/ppg"


def reference_at(reference, seconds):
    """Fixed reference, or the mean of the 120 s segments (50 % overlap,
    starting every 60 s) that contain the estimate's time."""
    if reference is None or isinstance(reference, float):
        return reference
    covering = [r for k, r in enumerate(reference) if 60 * k <= seconds < 60 * k + 120]
    return statistics.mean(covering) if covering else None


def sample_count(trace):
    """Sample entries of a trace: every line but blank and comment lines."""
    with open(trace) as f:
        return sum(1 for line in f if line.strip() and not line.lstrip().startswith("#"))


def clog_rates(lines, count):
    """(sample, rate) on every 83rd sample, from pulse -clog lines (other
    lines skipped); the run-on after the trace's last sample is left out."""
    rows = [line.split(",") for line in lines if line.count(",") == 3]
    return [(i, float(r[2])) for i, r in enumerate(rows[:count], 1) if i % 83 == 0]


def runner_rates(runner, trace):
    out = subprocess.run([runner, "-pulse", "--quiet", trace], check=True,
                         capture_output=True, text=True).stdout
    return clog_rates(out.splitlines(), sample_count(trace))


def sim_rates(sim, trace, tmp):
    """The same from the real daemon in the simulated device."""
    out = os.path.join(tmp, "sim")
    subprocess.run([sim, "-o", out, "--timeout", "900", "--trace", trace, "--",
                    os.path.join(os.path.dirname(sim), "brenvod"), "-pulse", "-clog"],
                   check=True, capture_output=True)
    with open(os.path.join(out, "stdout")) as f:
        return clog_rates(f.read().splitlines(), sample_count(trace))


def run(data_dir, runner, name, rate, reference, tmp, sim=None):
    trace = os.path.join(tmp, name + ".trace")
    cmd = [os.path.join(REPO, "tools", "ppg_to_trace.py"), os.path.join(data_dir, name), trace]
    if rate is not None:
        cmd += ["--rate", str(rate)]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
    pairs = runner_rates(runner, trace) if sim is None else sim_rates(sim, trace, tmp)
    estimates = [(sample / TRACE_RATE, bpm) for sample, bpm in pairs if sample >= WARM_UP_SAMPLES]
    valid = [(t, r) for t, r in estimates if r >= 30.0]
    errors = [abs(r - reference_at(reference, t)) for t, r in valid
              if reference_at(reference, t) is not None]
    return {
        "estimates": len(estimates),
        "valid": len(valid) / len(estimates) if estimates else 0.0,
        "mae": statistics.mean(errors) if errors else None,
        "median": statistics.median(r for _, r in valid) if valid else None,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data", default=default_data_dir())
    ap.add_argument("--runner", default=os.path.join(REPO, "build", "brenvod-trace"),
                    help="the trace runner (default build/brenvod-trace)")
    ap.add_argument("--sim", nargs="?", const=os.path.join(REPO, "build", "brenvod-sim"),
                    help="run build/brenvod -pulse in the simulated device instead "
                    "(optionally the path of brenvod-sim)")
    args = ap.parse_args()
    print(f"{'recording':<14} {'estimates':>9} {'valid':>7} {'MAE bpm':>8} {'median':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, rate, reference in RECORDINGS:
            r = run(args.data, args.runner, name, rate, reference, tmp, args.sim)
            mae = f"{r['mae']:.1f}" if r["mae"] is not None else "-"
            median = f"{r['median']:.0f}" if r["median"] is not None else "-"
            print(f"{name:<14} {r['estimates']:>9} {100 * r['valid']:>6.1f}% {mae:>8} {median:>7}")


if __name__ == "__main__":
    main()
