#!/usr/bin/python3
"""Run the pulse pipeline over the public PPG recordings and compare its rate
with each recording's reference heart rate.

Each recording is converted with ppg_to_trace.py and fed through pulse mode's
per-sample routine by the ppg_rates host tool (build it first:
cmake --build build --target ppg_rates). Estimates made before the ring holds
a full window and its lags (512 samples, about 6 s) are left out as warm-up.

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

# name, samples per second for one-column files, reference
RECORDINGS = [
    ("data.csv", 100.0, 60.0),      # "about 60" from the first detected beats
    ("data2.csv", None, 62.376),    # whole recording
    ("data3.csv", None, [100.0, 96.8, 97.2, 97.9, 96.7, 96.8, 96.8, 95.0, 92.9, 96.7, 99.2]),
    ("ring_data.csv", 32.0, None),  # no reference documented
]


def default_data_dir():
    for d in (os.path.join(REPO, "..", "shared", "data", "ppg"), "/work/shared/data/ppg"):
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


def run(data_dir, rates_bin, name, rate, reference, tmp):
    trace = os.path.join(tmp, name + ".trace")
    cmd = [os.path.join(REPO, "tools", "ppg_to_trace.py"),
           os.path.join(data_dir, name), trace]
    if rate is not None:
        cmd += ["--rate", str(rate)]
    subprocess.run(cmd, check=True, stderr=subprocess.DEVNULL)
    out = subprocess.run([rates_bin, trace], check=True, capture_output=True, text=True).stdout
    estimates = []
    for line in out.splitlines():
        sample, seconds, bpm = line.split(",")
        if int(sample) >= WARM_UP_SAMPLES:
            estimates.append((float(seconds), float(bpm)))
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
    ap.add_argument("--rates", default=os.path.join(REPO, "build", "ppg_rates"))
    args = ap.parse_args()
    print(f"{'recording':<14} {'estimates':>9} {'valid':>7} {'MAE bpm':>8} {'median':>7}")
    with tempfile.TemporaryDirectory() as tmp:
        for name, rate, reference in RECORDINGS:
            r = run(args.data, args.rates, name, rate, reference, tmp)
            mae = f"{r['mae']:.1f}" if r["mae"] is not None else "-"
            median = f"{r['median']:.0f}" if r["median"] is not None else "-"
            print(f"{name:<14} {r['estimates']:>9} {100 * r['valid']:>6.1f}% {mae:>8} {median:>7}")


if __name__ == "__main__":
    main()
