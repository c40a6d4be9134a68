"""Synthetic sensor traces for the three modes, and the truth behind them.

A trace is text: comment lines starting with '#', then one "v0,v1,v2" line
per sample, the triple the driver's code attribute would yield. Every
generator takes a numpy Generator so a seed reproduces a trace byte for byte.

Samples are numbered from 1: sample N is the N-th sample line of the trace
(the N-th read of the code attribute). The generators work on numpy indices
0..n-1, so index i is sample i + 1; everything they hand out to people or
programs (headers, truth files) is in sample numbers.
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


def format_trace(header_lines, v0, v1, v2, directives=None):
    """directives: {sample number: [line, ...]} put just before that sample."""
    out = ["# " + line for line in header_lines]
    lines = ["%d,%d,%d" % t for t in zip(v0.tolist(), v1.tolist(), v2.tolist())]
    for number in sorted(directives or {}, reverse=True):
        lines[number - 1:number - 1] = directives[number]
    out += lines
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
    check_gesture_event(kind, params)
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
    """'0:0,200:0.5' -> sorted [(offset, value), ...]; offset 0 is sample 1."""
    frames = []
    for item in filter(None, (p.strip() for p in text.split(","))):
        at, colon, value = item.partition(":")
        if not colon:
            raise ValueError("keyframe %r is not SAMPLE:VALUE" % item)
        try:
            frames.append((int(at), float(value)))
        except ValueError:
            raise ValueError("keyframe %r is not SAMPLE:VALUE" % item) from None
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


# ------------------------------------------------------------------ truth
#
# What a generator made, in a form a program reads: one JSON object per
# trace, in sample numbers. brenvod-score and brenvod-sweep read it back.

TRUTH_FORMAT = "brenvod-truth/1"


def truth_path(trace_path):
    """X.trace -> X.truth.json; any other name gets .truth.json added."""
    base = trace_path[:-len(".trace")] if trace_path.endswith(".trace") else trace_path
    return base + ".truth.json"


def truth_record(mode, samples, command=None, params=None, **content):
    out = {"format": TRUTH_FORMAT, "mode": mode, "samples": int(samples),
           "numbering": "sample 1 is the first sample line of the trace"}
    if command is not None:
        out["command"] = command
    if params is not None:
        out["params"] = params
    out.update(content)
    return out


def gesture_truth(events, marks, v0, v1):
    """Events with their kind, first and last sample (inclusive) and
    parameters, and the no-reading samples that the daemon skips."""
    listed = [{"kind": kind, "first": int(a) + 1, "last": int(b) + 1, "params": dict(p)}
              for (kind, p), (_, a, b) in zip(events, marks)]
    skipped = np.nonzero((np.asarray(v0) == NO_READING) & (np.asarray(v1) == NO_READING))[0]
    return {"events": listed, "no_reading": (skipped + 1).tolist()}


def pulse_truth(n, bpm, bpm_end, beats):
    bpm_end = bpm if bpm_end is None else bpm_end
    return {"rate_hz": PULSE_RATE_HZ, "bpm": [[1, float(bpm)], [int(n), float(bpm_end)]],
            "beats": (np.asarray(beats) + 1).tolist()}


def tilt_truth(n, balance, scale, level, floor, first, gains=None):
    """Keyframes (sample number, value), linear between them, held beyond."""
    return {"balance": [[s + 1, v] for s, v in parse_keyframes(balance)],
            "scale": [[s + 1, v] for s, v in parse_keyframes(scale)],
            "level": float(level), "floor": float(floor),
            "first_reading": [int(first[0]), int(first[1])],
            "gain": [[s, g] for s, g in (gains or [])]}


def keyframe_values(frames, n):
    """Values of [(sample number, value), ...] at samples 1..n."""
    return np.interp(np.arange(1, n + 1), [f[0] for f in frames], [f[1] for f in frames])


def parse_gains(text):
    """'1:1000,400:1500,700:-' -> [(sample number, milli or None), ...]:
    from that sample on the gain file holds the number, or is missing."""
    out = []
    for item in filter(None, (p.strip() for p in text.split(","))):
        at, colon, value = item.partition(":")
        if not colon or not at.strip().isdigit() or int(at) < 1:
            raise ValueError("gain %r is not SAMPLE:MILLI (sample from 1, MILLI a number or -)"
                             % item)
        if value.strip() == "-":
            out.append((int(at), None))
        else:
            try:
                out.append((int(at), int(value)))
            except ValueError:
                raise ValueError("gain %r: %r is not a whole number of thousandths"
                                 % (item, value)) from None
    return sorted(out, key=lambda g: g[0])


def gain_directives(gains):
    """Trace directives that change /data/misc/tilt_para before a sample."""
    out = {}
    for at, milli in gains:
        line = "rmfile tilt_para" if milli is None else 'file tilt_para "%d\\n"' % milli
        out.setdefault(at, []).append(line)
    return out


def gain_at(gains, n):
    """Gain (as a factor) in force at samples 1..n; 1.0 before any, and the
    last good gain kept while the file is missing, as the daemon does."""
    out = np.ones(n)
    current = 1.0
    last = 1
    for at, milli in gains:
        out[last - 1:at - 1] = current
        if milli is not None:
            current = milli / 1000.0
        last = at
    out[last - 1:] = current
    return out


def ideal_tilt_degrees(truth, n):
    """The angle the daemon's formula gives for the noise-free light, over
    samples 1..n: deltas against the first readings less 10, channel 1
    scaled by the gain, asin of the normalised difference (no averaging).
    NaN where the formula has no angle."""
    b = np.clip(keyframe_values(truth["balance"], n), -1, 1)
    s = keyframe_values(truth["scale"], n)
    first0, first1 = truth["first_reading"]
    light0 = truth["floor"] + truth["level"] * s * (1 - b)
    light1 = truth["floor"] + truth["level"] * s * (1 + b)
    d0 = light0 - (first0 - 10)
    t = (light1 - (first1 - 10)) * gain_at([tuple(g) for g in truth["gain"]], n)
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = (t - d0) / (t + d0)
        return np.where(np.abs(ratio) <= 1, np.degrees(np.arcsin(np.clip(ratio, -1, 1))), np.nan)


# ------------------------------------------------------------- validation

PULSE_BPM_RANGE = (20.0, 250.0)  # a human pulse; the daemon itself reports 30..200


def check_pulse(bpm, bpm_end, seconds, amplitude, noise, jitter):
    low, high = PULSE_BPM_RANGE
    for name, value in (("--bpm", bpm), ("--bpm-end", bpm_end)):
        if value is not None and not low <= value <= high:
            raise ValueError("%s %g is not a pulse rate (%g..%g per minute)" % (name, value, low, high))
    if not seconds > 0:
        raise ValueError("--seconds must be above 0")
    if amplitude < 0 or noise < 0 or not 0 <= jitter < 0.5:
        raise ValueError("--amplitude and --noise must be 0 or more, --jitter 0..0.5")


def check_tilt(samples, balance, scale, noise):
    if samples < 1:
        raise ValueError("--samples must be 1 or more")
    for at, value in parse_keyframes(balance):
        if not -1 <= value <= 1:
            raise ValueError("balance %g at %d lies beyond -1..1 (all light on one channel)"
                             % (value, at))
    for at, value in parse_keyframes(scale):
        if value < 0:
            raise ValueError("scale %g at %d is negative" % (value, at))
    if noise < 0:
        raise ValueError("--noise must be 0 or more")


def check_gesture_event(kind, p):
    if p["amp"] < 0 or p["gap"] < 0:
        raise ValueError("event %s: amp and gap must be 0 or more" % kind)
    if kind == "hover":
        if p["length"] < 1 or p["edge"] <= 0:
            raise ValueError("event hover: length must be 1 or more and edge above 0")
    elif p["width"] <= 0:
        raise ValueError("event %s: width must be above 0" % kind)
