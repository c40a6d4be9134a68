#!/usr/bin/python3
"""Turn a PPG recording into a sample trace for the simulated device.

The trace has one "v0,v1,v2" line per loop cycle at 83.90291262135922 samples
per second, the rate the pulse pipeline assumes. Pulse mode uses v0 + v1: the
pulse waveform goes into v0 on top of a resting level, v1 holds a constant
ambient count and v2 is 0.

Input formats (CSV):
  * one column of raw values (give --rate, the recording's samples per second);
  * "timer,hr": milliseconds since start, raw value;
  * "datetime,hr": timestamp, raw value.
Empty or NaN values are gaps; they are bridged linearly.

Scaling: the recording minus its 1-second moving mean (the part the pulse
pipeline sees) has its 2nd..98th percentile span mapped to --span counts
(default 160), so the conditioned signal, clamped at +-100, carries the beats
without living at the clamp.

The trace starts with '#' lines saying where it came from (the command, the
recording's size and checksum, the scale used), which the simulator and the
trace runner skip; --no-header leaves them out for readers that take sample
lines only.
"""
import argparse
import csv
import datetime
import hashlib
import os
import shlex
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from brenvod_tools.sample_rate import SAMPLE_RATE_HZ as TRACE_RATE  # noqa: E402


def read_recording(path, rate):
    """Returns (times in seconds, values) with gaps as NaN."""
    try:
        with open(path, newline="") as f:
            rows = [r for r in csv.reader(f) if r]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        sys.exit("ppg_to_trace: cannot read %s: %s" % (path, e))
    if not rows:
        sys.exit("ppg_to_trace: %s is empty" % path)
    header = [c.strip().lower() for c in rows[0]]
    times, values = [], []
    if header[:1] == ["timer"] or header[:1] == ["datetime"]:
        t0 = None
        for r in rows[1:]:
            if header[0] == "timer":
                t = float(r[0]) / 1000.0
            else:
                t = datetime.datetime.fromisoformat(r[0]).timestamp()
            t0 = t if t0 is None else t0
            times.append(t - t0)
            values.append(parse_value(r[1]))
    else:
        if rate is None:
            sys.exit("ppg_to_trace: one-column recording needs --rate")
        values = [parse_value(r[0]) for r in rows]
        times = [i / rate for i in range(len(values))]
    return np.array(times), np.array(values, dtype=float)


def parse_value(text):
    text = text.strip().strip('"')
    try:
        return float(text)
    except ValueError:
        return float("nan")


def resample(times, values):
    ok = np.isfinite(values)
    if ok.sum() < 2:
        sys.exit("ppg_to_trace: the recording holds no numeric values")
    t_new = np.arange(0.0, times[ok][-1], 1.0 / TRACE_RATE)
    # The scaling looks past a one-second moving mean at both ends.
    if len(t_new) <= 3 * TRACE_RATE:
        sys.exit("ppg_to_trace: the recording is shorter than 3 seconds")
    return np.interp(t_new, times[ok], values[ok])


def scale_factor(signal, span):
    width = int(round(TRACE_RATE))
    trend = np.convolve(signal, np.ones(width) / width, mode="same")
    detrended = (signal - trend)[width:-width]
    lo, hi = np.percentile(detrended, [2, 98])
    return span / max(hi - lo, 1e-9)


def provenance(args, times, values, factor, count):
    with open(args.recording, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    argv = [os.path.basename(sys.argv[0])] + sys.argv[1:]
    return ("# %s\n"
            "# recording %s: %d values over %.1f s, sha256 %s\n"
            "# resampled to %.14g/s: %d samples; v0 = level %d + (value - median) * %.6g "
            "(span %g counts), v1 = %d, v2 = 0\n"
            "# v0,v1,v2\n" % (" ".join(shlex.quote(a) for a in argv),
                              os.path.basename(args.recording), len(values), times[-1], digest,
                              TRACE_RATE, count, args.level, factor, args.span, args.ambient))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("recording")
    ap.add_argument("trace", help="output file, - for standard output")
    ap.add_argument("--rate", type=float, help="samples per second of a one-column recording")
    ap.add_argument("--span", type=float, default=160.0)
    ap.add_argument("--level", type=int, default=1000, help="resting level of v0 in counts")
    ap.add_argument("--ambient", type=int, default=200, help="constant v1 in counts")
    ap.add_argument("--no-header", action="store_true", help="sample lines only, no '#' lines")
    args = ap.parse_args()

    times, values = read_recording(args.recording, args.rate)
    signal = resample(times, values)
    factor = scale_factor(signal, args.span)
    scaled = (signal - np.median(signal)) * factor
    # Counts are never negative and must fit the driver's five-character field.
    v0 = np.clip(np.round(scaled) + args.level, 0, 99999).astype(int)
    try:
        out = sys.stdout if args.trace == "-" else open(args.trace, "w")
    except OSError as e:
        sys.exit("ppg_to_trace: cannot write %s: %s" % (args.trace, e.strerror))
    if not args.no_header:
        out.write(provenance(args, times, values, factor, len(v0)))
    for v in v0:
        out.write(f"{v},{args.ambient},0\n")
    if out is not sys.stdout:
        out.close()
    print(f"{args.recording}: {len(values)} samples over {times[-1]:.1f} s -> "
          f"{len(v0)} trace samples", file=sys.stderr)


if __name__ == "__main__":
    main()
