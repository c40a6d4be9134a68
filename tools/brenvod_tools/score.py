"""Scoring a run of the daemon (its -clog lines) against the truth that the
scenario generator wrote for the trace.

Records are tied to sample numbers (sample 1 is the first sample line of the
trace): pulse and tilt print one line per sample; gesture mode prints none
for a no-reading sample, so the truth's list of those is skipped. Lines after
the trace's last sample (the simulator answers the last sample again until
the daemon sees its stop) are left out.
"""

import math

import numpy as np

from . import clog, scenario

KINDS = ("up", "down", "hover")
ANSWERS = ("up", "down", "hover", "other", "nothing")

# A swipe is reported at the first quiet sample after it; a hover once both
# trackers have been settled for 8 samples after the movement, which may be
# well after the hand left. A report this many samples after an event's last
# sample still belongs to it (never past the next event's first sample).
EVENT_SLACK = {"up": 8, "down": 8, "hover": 40}

# The pulse estimate looks at the newest 335 conditioned values, so the truth
# it is held against is the mean true rate over that window.
PULSE_WINDOW = 335
PULSE_SKIP_SECONDS = 5.0  # the first estimates still fill the window

# The tilt value is the mean over the last 12 samples.
TILT_WINDOW = 12
TILT_SATURATED_DEG = 89.9


def sample_numbers(mode, records, truth):
    """Sample number of each record, and the records that belong to the trace."""
    n = truth["samples"]
    if mode == "gesture":
        skipped = set(truth.get("no_reading", []))
        numbers = [k for k in range(1, n + 1) if k not in skipped]
    else:
        numbers = list(range(1, n + 1))
    kept = records[:len(numbers)]
    return numbers[:len(kept)], kept


def score(mode, records, truth):
    if truth.get("mode") != mode:
        raise ValueError("the run is %s mode, the truth %s mode" % (mode, truth.get("mode")))
    numbers, kept = sample_numbers(mode, records, truth)
    if not kept:
        raise ValueError("the run holds no %s lines" % mode)
    result = {"mode": mode, "samples": truth["samples"], "lines": len(kept),
              "complete": len(kept) == len(numbers) and numbers[-1] == _last_expected(mode, truth)}
    result.update(SCORERS[mode](numbers, kept, truth))
    return result


def _last_expected(mode, truth):
    n = truth["samples"]
    if mode == "gesture":
        skipped = set(truth.get("no_reading", []))
        while n in skipped:
            n -= 1
    return n


# ----------------------------------------------------------------- gesture

def _answer(record):
    code, label = record.values[3], record.values[8]
    name = clog.LABELS.get(label.strip(), clog.CODES.get(code))
    return name if name in KINDS else "other"


def gesture_reports(numbers, records):
    """[(sample, answer, channel-0 lead in samples)] for every reporting line."""
    out = []
    for k, r in zip(numbers, records):
        if r.values[3] or r.values[8].strip():
            out.append((k, _answer(r), (r.values[6] - 132) / 33.0))
    return out


def score_gesture(numbers, records, truth):
    reports = gesture_reports(numbers, records)
    events = truth["events"]
    used = set()
    rows = []
    for i, ev in enumerate(events):
        end = ev["last"] + EVENT_SLACK.get(ev["kind"], 8)
        if i + 1 < len(events):
            end = min(end, events[i + 1]["first"] - 1)
        inside = [j for j, rep in enumerate(reports) if ev["first"] <= rep[0] <= end]
        used.update(inside)
        row = {"kind": ev["kind"], "first": ev["first"], "last": ev["last"],
               "params": ev.get("params", {}), "answer": "nothing", "at": None,
               "delay": None, "lead": None, "extra": max(0, len(inside) - 1)}
        if inside:
            k, answer, lead = reports[inside[0]]
            # Only a classified swipe carries a fresh lead; hover keeps an old one.
            row.update(answer=answer, at=k, delay=k - ev["last"],
                       lead=round(lead, 3) if answer in ("up", "down") else None)
        rows.append(row)
    false = [{"at": k, "answer": a, "lead": round(lead, 3) if a in ("up", "down") else None}
             for j, (k, a, lead) in enumerate(reports) if j not in used]
    confusion = {kind: {a: 0 for a in ANSWERS} for kind in KINDS}
    for row in rows:
        confusion[row["kind"]][row["answer"]] += 1
    counted = {kind: sum(confusion[kind].values()) for kind in KINDS}
    return {"events": rows, "false_reports": false, "confusion": confusion,
            "recognised": {kind: (confusion[kind][kind] / counted[kind] if counted[kind] else None)
                           for kind in KINDS}}


# ------------------------------------------------------------------- pulse

def true_bpm(truth, n):
    return scenario.keyframe_values(truth["bpm"], n)


def window_mean(values, window):
    """Mean of each value with the window - 1 before it (fewer at the start)."""
    c = np.concatenate([[0.0], np.cumsum(values)])
    idx = np.arange(1, len(values) + 1)
    lo = np.maximum(0, idx - window)
    return (c[idx] - c[lo]) / (idx - lo)


def score_pulse(numbers, records, truth):
    n = truth["samples"]
    reference = window_mean(true_bpm(truth, n), PULSE_WINDOW)
    skip = int(round(PULSE_SKIP_SECONDS * truth.get("rate_hz", scenario.PULSE_RATE_HZ)))
    k = np.asarray(numbers)
    rate = np.array([r.values[1] for r in records], dtype=float)
    scored = k > skip
    ref = reference[k - 1]
    valid = scored & (rate > 0)
    err = np.abs(rate - ref)
    count = int(scored.sum())
    out = {"scored_from": skip + 1, "scored": count}
    if count == 0:
        out.update(valid_share=None, mae=None, bias=None, within5=None, within10=None)
        return out
    out["valid_share"] = float(valid.sum() / count)
    out["mae"] = float(err[valid].mean()) if valid.any() else None
    out["bias"] = float((rate - ref)[valid].mean()) if valid.any() else None
    out["within5"] = float((valid & (err <= 5)).sum() / count)
    out["within10"] = float((valid & (err <= 10)).sum() / count)
    return out


# -------------------------------------------------------------------- tilt

def trailing_mean(values, window):
    """Mean of each value and the window - 1 before it; NaN while any is."""
    out = np.full(len(values), np.nan)
    for i in range(len(values)):
        part = values[max(0, i - window + 1):i + 1]
        out[i] = part.mean()
    return out


def score_tilt(numbers, records, truth):
    """From the truth's score_from sample on (default 1): a generator may
    leave out a start where there is no light to measure."""
    n = truth["samples"]
    start = int(truth.get("score_from", 1))
    keep = [i for i, k in enumerate(numbers) if k >= start]
    numbers = [numbers[i] for i in keep]
    records = [records[i] for i in keep]
    if not records:
        raise ValueError("no tilt line from sample %d on" % start)
    k = np.asarray(numbers)
    deg = np.array([clog.tilt_degrees(r.values[2]) for r in records])
    balance = np.clip(scenario.keyframe_values(truth["balance"], n), -1, 1)
    by_balance = np.degrees(np.arcsin(balance))[k - 1]
    ideal = trailing_mean(scenario.ideal_tilt_degrees(truth, n), TILT_WINDOW)[k - 1]
    finite = np.isfinite(deg)
    both = finite & np.isfinite(ideal)
    err_b = np.abs(deg - by_balance)[finite]
    err_i = np.abs(deg - ideal)[both]
    return {"scored_from": start, "undefined": int((~finite).sum()),
            "saturated": int((np.abs(deg[finite]) >= TILT_SATURATED_DEG).sum()),
            "mae_vs_balance": float(err_b.mean()) if err_b.size else None,
            "within5_vs_balance": float((err_b <= 5).sum() / len(deg)),
            "mae_vs_ideal": float(err_i.mean()) if err_i.size else None,
            "max_vs_ideal": float(err_i.max()) if err_i.size else None}


SCORERS = {"gesture": score_gesture, "pulse": score_pulse, "tilt": score_tilt}


# ----------------------------------------------------------------- output

def flat(result):
    """One row of numbers for a CSV: the headline figures of a result."""
    mode = result["mode"]
    row = {"lines": result["lines"], "complete": int(result["complete"])}
    if mode == "gesture":
        for kind in KINDS:
            total = sum(result["confusion"][kind].values())
            for a in ANSWERS:
                row["%s_as_%s" % (kind, a)] = result["confusion"][kind][a] if total else ""
        row["false_reports"] = len(result["false_reports"])
        leads = [e["lead"] for e in result["events"] if e["lead"] is not None]
        row["mean_lead"] = round(sum(leads) / len(leads), 3) if leads else ""
    else:
        for key, value in result.items():
            if key not in ("mode", "lines", "complete", "samples"):
                row[key] = "" if value is None else value
    return row


def _pct(x):
    return "-" if x is None else "%.1f %%" % (100 * x)


def _num(x, fmt="%.2f"):
    return "-" if x is None or (isinstance(x, float) and math.isnan(x)) else fmt % x


def table(result):
    """Text a person reads: what happened to each event, or the errors."""
    mode = result["mode"]
    out = ["%s run: %d lines scored of %d samples%s" % (
        mode, result["lines"], result["samples"], "" if result["complete"]
        else " (the run ends before the trace does)")]
    if mode == "gesture":
        out.append("%-6s %6s..%-6s %-8s %7s %6s %6s  %s" % (
            "event", "first", "last", "as", "at", "delay", "lead", "params"))
        for e in result["events"]:
            out.append("%-6s %6d..%-6d %-8s %7s %6s %6s  %s" % (
                e["kind"], e["first"], e["last"], e["answer"], _num(e["at"], "%d"),
                _num(e["delay"], "%+d"), _num(e["lead"], "%+.2f"),
                ",".join("%s=%g" % kv for kv in sorted(e["params"].items()))))
        out.append("confusion (rows: what was done; columns: what was reported)")
        out.append("%-6s" % "" + "".join("%8s" % a for a in ANSWERS))
        for kind in KINDS:
            if sum(result["confusion"][kind].values()):
                out.append("%-6s" % kind + "".join("%8d" % result["confusion"][kind][a]
                                                   for a in ANSWERS))
        false = result["false_reports"]
        out.append("false reports between events: %d%s" % (len(false), "".join(
            " [%s at %d]" % (f["answer"], f["at"]) for f in false[:8])))
    elif mode == "pulse":
        out.append("scored from sample %d: %d records" % (result["scored_from"], result["scored"]))
        out.append("valid records %s, MAE %s per minute (bias %s), within 5: %s, within 10: %s"
                   % (_pct(result["valid_share"]), _num(result["mae"]), _num(result["bias"], "%+.2f"),
                      _pct(result["within5"]), _pct(result["within10"])))
        out.append("(truth: the mean true rate over the last %d samples, the window the "
                   "estimate sees)" % PULSE_WINDOW)
    else:
        out.append("scored from sample %d" % result["scored_from"])
        out.append("angle against asin(balance): MAE %s degrees, within 5 degrees %s"
                   % (_num(result["mae_vs_balance"]), _pct(result["within5_vs_balance"])))
        out.append("angle against the noise-free light through the daemon's formula: MAE %s, "
                   "max %s degrees" % (_num(result["mae_vs_ideal"]), _num(result["max_vs_ideal"])))
        out.append("undefined (nan) lines: %d, saturated (|angle| >= %.1f degrees): %d"
                   % (result["undefined"], TILT_SATURATED_DEG, result["saturated"]))
    return "\n".join(out)


def pulse_truth_series(truth):
    """(sample numbers, reference rate) for plots."""
    n = truth["samples"]
    return np.arange(1, n + 1), window_mean(true_bpm(truth, n), PULSE_WINDOW)


def read_truth(path):
    import json
    try:
        with open(path) as f:
            truth = json.load(f)
    except json.JSONDecodeError as e:
        raise ValueError("not a truth file (%s)" % e) from None
    if not isinstance(truth, dict) or truth.get("format") != scenario.TRUTH_FORMAT:
        raise ValueError("not a truth file of format %s" % scenario.TRUTH_FORMAT)
    if truth.get("mode") not in SCORERS or not isinstance(truth.get("samples"), int):
        raise ValueError("truth file without a known mode or a sample count")
    return truth
