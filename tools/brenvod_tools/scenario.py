"""Synthetic sensor traces for the three modes.

A trace is text: comment lines starting with '#', then one "v0,v1,v2" line
per sample, the triple the driver's code attribute would yield. Every
generator takes a numpy Generator so a seed reproduces a trace byte for byte.
"""

import math

import numpy as np

# Pulse mode's rate arithmetic counts this many samples per second.
from .sample_rate import SAMPLE_RATE_HZ as PULSE_RATE_HZ

# The driver's "no reading" value; gesture mode skips a sample whose first
# two values both hold it.
NO_READING = 65535

SENSOR_MAX = 65534  # keep generated readings clear of the no-reading marker


def _clip(values):
    return np.clip(np.rint(values), 0, SENSOR_MAX).astype(np.int64)


def format_trace(header_lines, v0, v1, v2):
    out = ["# " + line for line in header_lines]
    out += ["%d,%d,%d" % t for t in zip(v0, v1, v2)]
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- gesture

GESTURE_DEFAULTS = {
    "up": {"gap": 60, "amp": 80.0, "width": 8.0, "lag": 2.0},
    "down": {"gap": 60, "amp": 80.0, "width": 8.0, "lag": 2.0},
    "hover": {"gap": 60, "amp": 80.0, "length": 60, "edge": 4.0},
}


def parse_event(text):
    """'up:amp=60,width=10,lag=1.5,gap=40' -> ('up', {...}) with defaults."""
    kind, _, rest = text.partition(":")
    kind = kind.strip().lower()
    if kind not in GESTURE_DEFAULTS:
        raise ValueError("unknown event kind %r (up, down, hover)" % kind)
    params = dict(GESTURE_DEFAULTS[kind])
    for item in filter(None, (p.strip() for p in rest.split(","))):
        key, eq, value = item.partition("=")
        if not eq or key not in params:
            raise ValueError("event %r: unknown or malformed %r (keys: %s)"
                             % (kind, item, ", ".join(sorted(params))))
        params[key] = type(params[key])(float(value))
    if kind != "hover" and not 0 <= params["lag"] < 4:
        raise ValueError("lag must lie in 0..4 samples (the detector looks no further)")
    return kind, params


def _bump(t, width):
    """Raised-cosine pulse over 0..width samples, peak 1 in the middle."""
    inside = (t > 0) & (t < width)
    return np.where(inside, np.sin(np.pi * np.clip(t, 0, width) / width) ** 2, 0.0)


def _plateau(t, length, edge):
    """Rise over edge samples, hold, fall over edge samples."""
    rise = np.clip(t / edge, 0, 1)
    fall = np.clip((length + 2 * edge - t) / edge, 0, 1)
    return np.sin(0.5 * np.pi * np.minimum(rise, fall)) ** 2


def gesture_trace(rng, events, base0=200, base1=70, ambient=120, noise=0.7,
                  drift=0.0, dropouts=0, tail=60):
    """Returns (v0, v1, v2, marks). marks: (kind, first sample, last sample).

    Channel 0 is v0, channel 1 is three times v1, so bumps and noise on v1
    are a third of those on v0 to keep both channels alike. A swipe "up"
    reaches channel 0 first, "down" channel 1 first, by lag samples.
    """
    n = sum(p["gap"] + _event_length(k, p) for k, p in events) + tail
    t = np.arange(n, dtype=float)
    ch0 = np.zeros(n)
    ch1 = np.zeros(n)
    marks = []
    start = 0
    for kind, p in events:
        start += p["gap"]
        length = _event_length(kind, p)
        if kind == "hover":
            shape = _plateau(t - start, p["length"], p["edge"])
            ch0 += p["amp"] * shape
            ch1 += p["amp"] * shape
        else:
            first, second = (ch0, ch1) if kind == "up" else (ch1, ch0)
            first += p["amp"] * _bump(t - start, p["width"])
            second += p["amp"] * _bump(t - start - p["lag"], p["width"])
        marks.append((kind, start, start + length - 1))
        start += length
    trend = drift * t / 1000.0
    v0 = _clip(base0 + ch0 + trend + rng.normal(0, noise, n))
    v1 = _clip(base1 + (ch1 + trend) / 3.0 + rng.normal(0, noise / 3.0, n))
    # The hand shades the ambient-light reading a little.
    v2 = _clip(ambient - 0.3 * ch0 + rng.normal(0, noise, n))
    return _insert_dropouts(rng, v0, v1, v2, marks, dropouts)


def _event_length(kind, p):
    if kind == "hover":
        return int(math.ceil(p["length"] + 2 * p["edge"])) + 1
    return int(math.ceil(p["width"] + p["lag"])) + 1


def _insert_dropouts(rng, v0, v1, v2, marks, count):
    """Puts count no-reading samples at random places; marks shift along."""
    if count <= 0:
        return v0, v1, v2, marks
    where = np.sort(rng.integers(1, len(v0), count))
    v0 = np.insert(v0, where, NO_READING)
    v1 = np.insert(v1, where, NO_READING)
    v2 = np.insert(v2, where, v2[where - 1])
    shifted = []
    for kind, a, b in marks:
        a += int(np.sum(where <= a))
        b += int(np.sum(where <= b))
        shifted.append((kind, a, b))
    return v0, v1, v2, shifted


# ------------------------------------------------------------------ pulse

def ppg_shape(phase):
    """One beat of a finger PPG over phase 0..1: a steep systolic peak, the
    dicrotic notch and a smaller diastolic wave; peak 1, minimum about 0."""
    phase = np.mod(phase, 1.0)
    systolic = np.exp(-((phase - 0.17) / 0.075) ** 2)
    diastolic = 0.42 * np.exp(-((phase - 0.45) / 0.10) ** 2)
    # Wrap the tail of the previous beat in so the beat joins smoothly.
    tail = np.exp(-((phase + 1 - 0.45) / 0.10) ** 2) * 0.42
    return systolic + diastolic + tail


def pulse_trace(rng, bpm=72.0, bpm_end=None, seconds=20.0, amplitude=110.0,
                level=3000, split=0.6, noise=1.5, wander=40.0,
                wander_period=4.0, jitter=0.02, ambient=120):
    """Returns (v0, v1, v2, beats); v0 + v1 is the pulse value the daemon
    conditions. beats: sample indices of the systolic peaks."""
    n = int(round(seconds * PULSE_RATE_HZ))
    bpm_end = bpm if bpm_end is None else bpm_end
    rates = np.linspace(bpm, bpm_end, n) / 60.0
    # Beat-to-beat variability: each beat's length scaled by a random factor.
    phase = np.zeros(n)
    acc = 0.0
    factor = 1.0 + rng.normal(0, jitter)
    for i in range(n):
        phase[i] = acc
        acc += rates[i] / PULSE_RATE_HZ / factor
        if int(acc) != int(phase[i]):
            factor = 1.0 + rng.normal(0, jitter)
    t = np.arange(n) / PULSE_RATE_HZ
    total = (level + amplitude * ppg_shape(phase)
             + wander * np.sin(2 * np.pi * t / wander_period + rng.uniform(0, 2 * np.pi))
             + rng.normal(0, noise, n))
    total = _clip(total)
    v0 = np.rint(total * split).astype(np.int64)
    v1 = total - v0
    v2 = _clip(ambient + rng.normal(0, 1.0, n))
    peak_phase = np.floor(phase - 0.17)
    beats = np.nonzero(np.diff(peak_phase) > 0)[0] + 1
    return v0, v1, v2, beats


def condition_pulse(values):
    """The daemon's deviation from its slow baseline, clamped to +-100, for
    judging a trace's amplitude (the smoothing after it is left out)."""
    out = []
    base_x8 = base = None
    far = 0
    for x in values:
        x = int(x)
        if base is None:
            base_x8, base = 8 * x, x
        dev = x - base
        if abs(dev) <= 100:
            far = 0
            base_x8 = _tdiv(15 * base_x8 + 8 * x, 16)
        else:
            far += 1
            if far <= 4:
                base_x8 = _tdiv(9 * base_x8 + 8 * x, 10)
            else:
                base_x8 = _tdiv(base_x8 + 8 * x, 2)
        base = _tdiv(base_x8, 8)
        out.append(max(-100, min(100, x - base)))
    return np.array(out)


def _tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


# ------------------------------------------------------------------- tilt

def parse_keyframes(text):
    """'0:0,200:0.5' -> sorted [(sample, value), ...]."""
    frames = []
    for item in filter(None, (p.strip() for p in text.split(","))):
        at, colon, value = item.partition(":")
        if not colon:
            raise ValueError("keyframe %r is not SAMPLE:VALUE" % item)
        frames.append((int(at), float(value)))
    if not frames:
        raise ValueError("no keyframes")
    return sorted(frames)


def _interp_frames(frames, n):
    xs = [f[0] for f in frames]
    ys = [f[1] for f in frames]
    return np.interp(np.arange(n), xs, ys)


# Light grows on both channels and swings between them (angles up to about
# +-37 degrees), then falls back with channel 0 below its first reading.
TILT_BALANCE = "0:0,100:0,250:0.3,400:0.3,550:-0.3,700:-0.3,800:0,850:0.5,950:0.5"
TILT_SCALE = "0:1,100:1,200:2,750:2,850:1,1000:1"


def tilt_trace(rng, samples=1000, balance=TILT_BALANCE, scale=TILT_SCALE, level=400.0,
               floor=150.0, noise=1.5, ambient=120):
    """Returns (v0, v1, v2). balance in -1..1 moves light from channel 0
    (negative) to channel 1 (positive); scale multiplies the light on both.
    Once a channel falls more than 10 below its first reading its delta in
    the daemon turns negative."""
    b = np.clip(_interp_frames(parse_keyframes(balance), samples), -1, 1)
    s = _interp_frames(parse_keyframes(scale), samples)
    v0 = _clip(floor + level * s * (1 - b) + rng.normal(0, noise, samples))
    v1 = _clip(floor + level * s * (1 + b) + rng.normal(0, noise, samples))
    v2 = _clip(ambient + rng.normal(0, 1.0, samples))
    return v0, v1, v2
