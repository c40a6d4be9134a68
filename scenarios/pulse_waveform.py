#!/usr/bin/python3
"""Writes a synthetic finger-pulse trace for pulse mode on the simulated device.

  scenarios/pulse_waveform.py --bpm 72 --seconds 20 -o pulse72.trace

One "v0,v1,v2" line per loop cycle at 83.90291262135922 samples per second.
The beat has a sharp systolic rise and a dicrotic bump on its slow fall (not
a sine); breathing wander and Gaussian sensor noise are added. v0 carries the
pulse on a resting level, v1 a constant ambient count (pulse mode uses
v0 + v1), v2 is 0. The same arguments always give the same bytes.
"""
import argparse
import math
import random
import sys

SAMPLE_RATE = 83.90291262135922


def bump(phase, centre, width, height):
    z = (phase - centre) / width
    return height * math.exp(-0.5 * z * z)


def samples(bpm, seconds, seed, amplitude=110.0, level=1000, ambient=200, noise=4.0):
    rng = random.Random(seed)
    for k in range(int(round(seconds * SAMPLE_RATE))):
        t = k / SAMPLE_RATE
        phase = math.fmod(t * bpm / 60.0, 1.0)
        beat = bump(phase, 0.12, 0.05, 1.0) + bump(phase, 0.42, 0.09, 0.35) + \
            bump(phase + 1.0, 0.12, 0.05, 1.0)
        breathing = 25.0 * math.sin(2.0 * math.pi * 0.23 * t)
        v0 = round(level + amplitude * beat + breathing + rng.gauss(0.0, noise))
        yield max(0, v0), ambient, 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bpm", type=float, required=True)
    ap.add_argument("--seconds", type=float, default=20.0)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("-o", "--output", default="-")
    args = ap.parse_args()
    out = sys.stdout if args.output == "-" else open(args.output, "w")
    for v in samples(args.bpm, args.seconds, args.seed):
        out.write("%d,%d,%d\n" % v)
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
