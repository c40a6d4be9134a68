"""Reading the daemon's -clog diagnostic lines.

Each mode prints one CSV line per sample, starting with the microseconds
between loop cycles:
  gesture  "%06u,%5d,%5d,%5d,%5d,%5d,%5d,%6d,%6d,%s"  raw triple, code,
           peaks of both pairs, best lags of both pairs, label
  pulse    "%06u,%6d,%8.2f,%5d"  raw pulse value, rate (bpm), conditioned
  tilt     "%06u,%6d,%6d,%8.3f"  the two deltas, tilt value
Anything else in a log (messages) is ignored.
"""

import math
import re

_INT = r"\s*-?\d+"
_FLOAT = r"\s*(?:-?\d+\.\d+|[-+]?nan|[-+]?inf)"
PATTERNS = {
    "gesture": re.compile(r"^\d{6,10}(?:,%s){8},[^,]*$" % _INT),
    "pulse": re.compile(r"^\d{6,10},%s,\s*-?\d+\.\d\d,%s$" % (_INT, _INT)),
    "tilt": re.compile(r"^\d{6,10},%s,%s,%s$" % (_INT, _INT, _FLOAT)),
}
MODES = tuple(PATTERNS)

LABELS = {"AAAA": "up", "VVVV": "down", "hhhh": "hover", "<<<<": "left", ">>>>": "right"}
CODES = {1: "up", 2: "down", 4: "hover", 8: "left", 16: "right"}


def line_mode(line):
    for mode, pattern in PATTERNS.items():
        if pattern.match(line):
            return mode
    return None


def detect_mode(lines):
    """The mode whose line shape is the most common among the lines."""
    counts = {m: 0 for m in MODES}
    for line in lines:
        m = line_mode(line.rstrip("\r\n"))
        if m:
            counts[m] += 1
    best = max(counts, key=counts.get)
    if counts[best] == 0:
        raise ValueError("no -clog lines of any mode found")
    return best


class Record:
    """One CSV line: fields as printed (text) and the parsed values."""

    __slots__ = ("lineno", "text", "fields", "elapsed_us", "values")

    def __init__(self, lineno, text, fields, values):
        self.lineno = lineno
        self.text = text
        self.fields = fields
        self.elapsed_us = int(fields[0])
        self.values = values


def _float(text):
    v = float(text)  # "nan", "-nan", "inf" are accepted by float()
    return v


def parse_line(mode, line):
    fields = line.split(",")
    if mode == "gesture":
        values = [int(f) for f in fields[1:9]] + [fields[9]]
    elif mode == "pulse":
        values = [int(fields[1]), _float(fields[2]), int(fields[3])]
    else:
        values = [int(fields[1]), int(fields[2]), _float(fields[3])]
    return fields, values


def read_log(path, mode="auto"):
    """Returns (mode, records) for the -clog lines of that mode in the file."""
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    return parse_lines(lines, mode)


def parse_lines(lines, mode="auto"):
    if mode == "auto":
        mode = detect_mode(lines)
    pattern = PATTERNS[mode]
    records = []
    for i, line in enumerate(lines, 1):
        line = line.rstrip("\r")
        if pattern.match(line):
            fields, values = parse_line(mode, line)
            records.append(Record(i, line, fields, values))
    return mode, records


def seconds_axis(records):
    """Cumulative seconds from the elapsed-µs field, or None when the field is
    zero throughout (a log whose loop never measured an interval)."""
    total = 0
    out = []
    for r in records:
        total += r.elapsed_us
        out.append(total / 1e6)
    return out if total else None


def tilt_degrees(value):
    """The printed tilt value is 3 x the mean arcsine in radians."""
    return math.degrees(value / 3.0) if math.isfinite(value) else float("nan")


class _Quiet:
    """Stands for every gesture line that reports nothing, when only the
    reports are looked at (values: code 0, no delay, no label)."""
    __slots__ = ()
    values = (0, 0, 0, 0, 0, 0, 132, 132, "")


QUIET = _Quiet()


def parse_gesture_reports(lines):
    """Gesture lines as records, but with one shared QUIET for each line that
    reports nothing: sweeps score millions of lines and need the reports and
    the count only."""
    pattern = PATTERNS["gesture"]
    out = []
    for i, line in enumerate(lines, 1):
        if pattern.match(line):
            if line.endswith(",") and line.split(",", 5)[4].strip() == "0":
                out.append(QUIET)
            else:
                fields, values = parse_line("gesture", line)
                out.append(Record(i, line, fields, values))
    return out
