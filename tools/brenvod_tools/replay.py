"""Turning a -clog log back into the samples that produced it, and comparing
a replayed run's lines with the log's."""

FIELD_NAMES = {
    "gesture": ["elapsed_us", "v0", "v1", "v2", "code", "peak pair 0", "peak pair 1",
                "best lag pair 0", "best lag pair 1", "label"],
    "pulse": ["elapsed_us", "pulse value", "rate", "conditioned"],
    "tilt": ["elapsed_us", "delta 0", "delta 1", "tilt"],
}
MODE_OPTIONS = {"gesture": [], "pulse": ["-pulse"], "tilt": ["-tilt"]}

TRACE_LIMIT = 99999  # the simulated driver's answer is "%5d" and refuses more
TILT_OFFSET = 10     # tilt baselines are the first readings minus this


def trace_samples(mode, records):
    """The sample triples that make the daemon print these lines.

    gesture: the raw triple is in the line. pulse: the line has only the sum
    of the first two values, which is all the daemon uses. tilt: each delta is
    the reading minus (first reading - 10), so readings are the deltas over a
    base chosen to keep every reading at or above zero.
    Returns (samples, notes) where notes are warnings for the user.
    """
    notes = []
    if mode == "gesture":
        samples = [tuple(r.values[:3]) for r in records]
    elif mode == "pulse":
        samples = [_split_pulse(r.values[0]) for r in records]
    else:
        samples, notes = _tilt_samples(records)
    for i, s in enumerate(samples):
        if any(abs(v) > TRACE_LIMIT for v in s):
            raise ValueError("line %d: sample %s lies outside the simulated driver's "
                             "range -99999..99999" % (records[i].lineno, s))
    return samples, notes


def _split_pulse(value):
    if abs(value) <= TRACE_LIMIT:
        return (value, 0, 0)
    half = int(value / 2)  # the daemon adds the two, so any split will do
    return (half, value - half, 0)


def _tilt_samples(records):
    d0 = [r.values[0] for r in records]
    d1 = [r.values[1] for r in records]
    notes = []
    if (d0[0], d1[0]) != (TILT_OFFSET, TILT_OFFSET):
        notes.append("the first line's deltas are %d,%d, not 10,10: the log does not start "
                     "with the daemon's first sample, and the replay cannot match it"
                     % (d0[0], d1[0]))
    base0 = max(0, -min(d0))
    base1 = max(0, -min(d1))
    return [(base0 + a, base1 + b, 0) for a, b in zip(d0, d1)], notes


def format_trace(header_lines, samples):
    out = ["# " + h for h in header_lines]
    out += ["%d,%d,%d" % s for s in samples]
    return "\n".join(out) + "\n"


def _norm(text):
    text = text.strip()
    # printf renders NaN with or without its sign bit depending on the C
    # library ("nan", "-nan"); the value is the same either way.
    if text.lstrip("+-").lower() == "nan":
        return "nan"
    return text


def compare(mode, logged, replayed):
    """Field-by-field differences over the logged lines, the elapsed time
    field left out. Returns a list of (index, field, logged, replayed);
    a missing replayed line is reported with field None."""
    diffs = []
    for i, rec in enumerate(logged):
        if i >= len(replayed):
            diffs.append((i, None, rec.text, None))
            continue
        a, b = rec.fields, replayed[i].fields
        for f in range(1, max(len(a), len(b))):
            fa = _norm(a[f]) if f < len(a) else None
            fb = _norm(b[f]) if f < len(b) else None
            if fa != fb:
                diffs.append((i, f, fa, fb))
    return diffs


def describe(mode, logged, replayed, diffs, limit=5):
    """Report text: agreement, or the first few differences and a count."""
    names = FIELD_NAMES[mode]
    n = len(logged)
    if not diffs:
        extra = len(replayed) - n
        return ["replay matches: all %d lines agree in every field but the elapsed time%s"
                % (n, "" if extra <= 0 else " (%d more replayed lines, printed while the "
                   "daemon read the last sample again before it stopped, not compared)" % extra)]
    lines_differing = len({d[0] for d in diffs})
    out = ["replay differs: %d of %d lines, %d fields" % (lines_differing, n, len(diffs))]
    for i, f, a, b in diffs[:limit]:
        where = "line %d of the log (CSV line %d, sample %d of the replay trace)" % (
            logged[i].lineno, i + 1, i + 1)
        if f is None:
            out.append("  %s: no replayed line (the replayed run printed only %d)"
                       % (where, len(replayed)))
        else:
            out.append("  %s, field %d (%s): log %r, replay %r"
                       % (where, f + 1, names[f] if f < len(names) else "?", a, b))
    if len(diffs) > limit:
        out.append("  ... and %d more" % (len(diffs) - limit))
    return out



def gain_hint(mode, logged, diffs, tilt_gain):
    """When every tilt line differs in its tilt value alone, the log was most
    likely made with another gain: say how to give it."""
    if mode != "tilt" or not logged:
        return None
    differing = {d[0] for d in diffs if d[1] == 3}
    others = [d for d in diffs if d[1] != 3]
    # The first line's angle is 0 with any gain (both deltas are 10).
    if others or len(differing) < len(logged) - 1 or len(logged) < 2:
        return None
    now = "no gain file (1.0)" if tilt_gain is None else "--tilt-gain %d" % tilt_gain
    return ("hint: every line differs in its tilt value only, with %s: the phone's gain file "
            "/data/misc/tilt_para held another gain; give it with --tilt-gain N (thousandths), "
            "or capture with brenvod-capture, which keeps it" % now)
