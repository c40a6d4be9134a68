"""Pictures and summaries of -clog logs."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from . import clog  # noqa: E402

NO_DELAY_LAG = 132       # best lag that means neither channel leads
ENTRIES_PER_SAMPLE = 33  # the detector's fine time grid


def lead_samples(best_lag):
    """Samples by which channel 0 leads channel 1 (negative: trails)."""
    return (best_lag - NO_DELAY_LAG) / ENTRIES_PER_SAMPLE


def gesture_events(records):
    """[(index, record, name)] for every line that reports a gesture."""
    out = []
    for i, r in enumerate(records):
        code, label = r.values[3], r.values[8]
        if code or label:
            out.append((i, r, clog.LABELS.get(label, clog.CODES.get(code, "code %d" % code))))
    return out


def _time_axes(fig, axes, records, title):
    idx = np.arange(len(records))
    axes[-1].set_xlabel("sample (CSV line) index")
    secs = clog.seconds_axis(records)
    if secs is not None:
        secs = np.asarray(secs)
        top = axes[0].secondary_xaxis(
            "top", functions=(lambda x: np.interp(x, idx, secs),
                              lambda s: np.interp(s, secs, idx)))
        top.set_xlabel("seconds (sum of the logged cycle intervals)")
    fig.suptitle(title)
    return idx


def plot_gesture(records, title):
    v = np.array([r.values[:8] for r in records], dtype=float)
    fig, axes = plt.subplots(3, 1, figsize=(12, 8), sharex=True,
                             gridspec_kw={"height_ratios": [3, 1, 1.4]})
    idx = _time_axes(fig, axes, records, title)
    ax = axes[0]
    ax.plot(idx, v[:, 0], lw=1, label="v0 raw (channel 0)")
    ax.plot(idx, v[:, 1], lw=1, label="v1 raw (the detector uses 3·v1 as channel 1)")
    ax.set_ylabel("reading (counts)")
    colours = {"up": "tab:green", "down": "tab:red", "hover": "tab:purple"}
    for i, r, name in gesture_events(records):
        c = colours.get(name, "black")
        for a in axes:
            a.axvline(i, color=c, lw=1, alpha=0.6)
        text = name if name == "hover" else "%s\nlead %+.1f" % (name, lead_samples(r.values[6]))
        ax.annotate(text, (i, 1.0), xycoords=("data", "axes fraction"), color=c,
                    ha="center", va="top", fontsize=8, fontweight="bold")
    ax.legend(loc="lower left", fontsize=8)
    axes[1].plot(idx, v[:, 2], lw=1, color="tab:gray")
    axes[1].set_ylabel("v2 raw\n(counts)")
    lead = (v[:, 6] - NO_DELAY_LAG) / ENTRIES_PER_SAMPLE
    axes[2].step(idx, lead, where="post", color="tab:blue", lw=1)
    axes[2].axhline(0, color="black", lw=0.5)
    axes[2].set_ylabel("ch0 lead at last\ncorrelation (samples)")
    axes[2].set_ylim(-4.3, 4.3)
    right = axes[2].twinx()
    right.step(idx, v[:, 4], where="post", color="tab:orange", lw=0.8, alpha=0.7)
    right.set_ylabel("peak correlation", color="tab:orange")
    return fig


def plot_pulse(records, title):
    v = np.array([r.values for r in records], dtype=float)
    fig, axes = plt.subplots(3, 1, figsize=(12, 8), sharex=True)
    idx = _time_axes(fig, axes, records, title)
    axes[0].plot(idx, v[:, 0], lw=0.8)
    axes[0].set_ylabel("raw v0+v1\n(counts)")
    axes[1].plot(idx, v[:, 2], lw=0.8, color="tab:red")
    axes[1].set_ylim(-105, 105)
    axes[1].set_ylabel("conditioned\n(counts, ±100)")
    rate = v[:, 1]
    axes[2].step(idx, np.where(rate > 0, rate, np.nan), where="post", color="tab:green",
                 label="valid estimate")
    bad = rate <= 0
    axes[2].plot(idx[bad], np.zeros(bad.sum()), ".", ms=2, color="tab:gray",
                 label="no valid estimate (0 or −1)")
    axes[2].set_ylabel("reported rate\n(beats/min)")
    axes[2].legend(loc="lower right", fontsize=8)
    return fig


def plot_tilt(records, title):
    v = np.array([r.values for r in records], dtype=float)
    fig, axes = plt.subplots(2, 1, figsize=(12, 7), sharex=True)
    idx = _time_axes(fig, axes, records, title)
    axes[0].plot(idx, v[:, 0], lw=1, label="channel 0 delta")
    axes[0].plot(idx, v[:, 1], lw=1, label="channel 1 delta")
    axes[0].axhline(0, color="black", lw=0.5)
    axes[0].set_ylabel("reading − (first reading − 10)\n(counts)")
    axes[0].legend(loc="best", fontsize=8)
    deg = np.degrees(v[:, 2] / 3.0)
    axes[1].plot(idx, deg, lw=1, color="tab:purple")
    axes[1].axhline(0, color="black", lw=0.5)
    axes[1].set_ylabel("tilt angle (degrees)\n= printed value / 3 rad")
    axes[1].set_ylim(-95, 95)
    return fig


PLOTTERS = {"gesture": plot_gesture, "pulse": plot_pulse, "tilt": plot_tilt}


def render(mode, records, out_path, title):
    if not records:
        raise ValueError("the log holds no %s lines" % mode)
    fig = PLOTTERS[mode](records, title)
    fig.tight_layout()
    fig.savefig(out_path, dpi=100)
    plt.close(fig)


def _when(i, secs):
    return "sample %d" % i if secs is None else "sample %d (%.2f s)" % (i, secs[i])


def summary(mode, records):
    """A few lines saying what the log shows."""
    secs = clog.seconds_axis(records)
    lines = ["%s log: %d lines%s" % (mode, len(records),
                                     "" if secs is None else ", %.2f s" % secs[-1])]
    if mode == "gesture":
        events = gesture_events(records)
        counts = {}
        for _, _, name in events:
            counts[name] = counts.get(name, 0) + 1
        lines.append("gestures recognised: %d%s" % (len(events), "".join(
            ", %s %d" % kv for kv in sorted(counts.items()))))
        for i, r, name in events:
            extra = "" if name == "hover" else ", channel 0 lead %+.2f samples, peak %d" % (
                lead_samples(r.values[6]), r.values[4])
            lines.append("  %-5s at %s%s" % (name, _when(i, secs), extra))
    elif mode == "pulse":
        lines += _pulse_summary(records, secs)
    else:
        lines += _tilt_summary(records)
    return "\n".join(lines)


def _pulse_summary(records, secs):
    rates = [r.values[1] for r in records]
    changes = [(i, x) for i, x in enumerate(rates) if i == 0 or x != rates[i - 1]]
    valid = [x for x in rates if x > 0]
    out = []
    if valid:
        out.append("reported rate: %.0f..%.0f bpm, last %.0f bpm" % (min(valid), max(valid), rates[-1]))
    else:
        out.append("no valid rate reported (last value %.0f)" % rates[-1])
    shown = changes[:12]
    out.append("rate changes: " + ", ".join("%.0f at %s" % (x, _when(i, secs)) for i, x in shown)
               + (" ... (%d in all)" % len(changes) if len(changes) > len(shown) else ""))
    return out


def _tilt_summary(records):
    deg = [clog.tilt_degrees(r.values[2]) for r in records]
    finite = [d for d in deg if not math.isnan(d)]
    out = []
    if finite:
        out.append("tilt angle: %.1f..%.1f degrees, last %.1f (printed value / 3 rad)"
                   % (min(finite), max(finite), finite[-1]))
    nans = len(deg) - len(finite)
    if nans:
        out.append("lines with an undefined angle (nan): %d" % nans)
    d0 = [r.values[0] for r in records]
    d1 = [r.values[1] for r in records]
    out.append("deltas: channel 0 %d..%d, channel 1 %d..%d" % (min(d0), max(d0), min(d1), max(d1)))
    return out
