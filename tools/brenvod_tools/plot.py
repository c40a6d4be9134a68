"""Pictures and summaries of -clog logs."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from . import clog  # noqa: E402
from .sample_rate import SAMPLE_RATE_HZ  # noqa: E402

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


# Nominal sample rates. Gesture and tilt cycles alternate between a short one
# that sleeps up to the pacing target (period minus margin: 4665123 ns and
# 4924554 ns) and one that measures the target and goes on at once, so two
# samples take about one target. Pulse mode never sleeps and follows the
# sensor, at the rate its rate arithmetic assumes.
NOMINAL_HZ = {"gesture": 2e9 / 4665123, "pulse": SAMPLE_RATE_HZ, "tilt": 2e9 / 4924554}

# Logged intervals below this share of the nominal period are not a real
# clock: the simulator's lockstep or the trace runner answered at once.
LOCKSTEP_SHARE = 0.2

PEAK_THRESHOLD = 1000  # weaker peak correlations report nothing
MOVEMENT_LIMIT = 28    # a movement quiet again within this many samples is classified


def time_base(mode, records):
    """(seconds per record, axis label). The logged intervals when they look
    like a real clock, else the sample count at the nominal rate."""
    secs = clog.seconds_axis(records)
    period = 1.0 / NOMINAL_HZ[mode]
    if secs is not None and secs[-1] >= LOCKSTEP_SHARE * period * len(records):
        return np.asarray(secs), "seconds (sum of the logged cycle intervals)"
    return (np.arange(1, len(records) + 1) * period,
            "seconds (sample count at the nominal %.1f/s; the logged intervals are "
            "lockstep-small)" % NOMINAL_HZ[mode])


def _extrap(v, xp, fp):
    """np.interp that goes on along the end-to-end slope outside the data,
    so ticks past the ends do not pile up on the last value."""
    v = np.asarray(v, dtype=float)
    slope = (fp[-1] - fp[0]) / (xp[-1] - xp[0])
    inside = np.interp(v, xp, fp)
    return np.where(v < xp[0], fp[0] + (v - xp[0]) * slope,
                    np.where(v > xp[-1], fp[-1] + (v - xp[-1]) * slope, inside))


def _time_axes(fig, axes, mode, records, title, x, x_label):
    """x: the sample number of each record. Seconds go on a second axis
    under the bottom panel, clear of the event labels at the top."""
    axes[-1].set_xlabel(x_label)
    secs, label = time_base(mode, records)
    if len(x) > 1 and secs[-1] > secs[0]:
        # About 0.55 inch under the sample axis, whatever the panel's height.
        height = axes[-1].get_position().height * fig.get_figheight()
        bottom = axes[-1].secondary_xaxis(
            -0.55 / height, functions=(lambda v: _extrap(v, x, secs), lambda t: _extrap(t, secs, x)))
        bottom.set_xlabel(label)
    fig.suptitle(title)


def _sample_axis(mode, records, truth):
    """Sample numbers (from 1) of the records and the axis label: the
    truth's numbering when given (gesture lines skip no-reading samples),
    else the CSV line count."""
    if truth is not None:
        from . import score
        numbers, _ = score.sample_numbers(mode, records, truth)
        # Lines after the trace's end (the last sample answered again) go on.
        last = numbers[-1] if numbers else 0
        numbers = numbers + list(range(last + 1, last + 1 + len(records) - len(numbers)))
        return np.asarray(numbers, dtype=float), "sample (trace sample line, from 1)"
    if mode == "gesture":
        return np.arange(1, len(records) + 1, dtype=float), "CSV line (from 1)"
    return np.arange(1, len(records) + 1, dtype=float), "sample (from 1)"


def _truth_spans(axes, truth, colours):
    for ev in (truth or {}).get("events", []):
        c = colours.get(ev["kind"], "gray")
        for a in axes:
            a.axvspan(ev["first"] - 0.5, ev["last"] + 0.5, color=c, alpha=0.08, lw=0)
        axes[0].annotate("made: %s" % ev["kind"], (ev["first"], 0.02),
                         xycoords=("data", "axes fraction"), color=c, fontsize=7)


def plot_gesture(records, title, truth=None):
    v = np.array([r.values[:8] for r in records], dtype=float)
    fig, axes = plt.subplots(4, 1, figsize=(12, 9.5), sharex=True,
                             gridspec_kw={"height_ratios": [3, 1, 1.2, 1.2]})
    x, x_label = _sample_axis("gesture", records, truth)
    _time_axes(fig, axes, "gesture", records, title, x, x_label)
    ax = axes[0]
    ax.plot(x, v[:, 0], lw=1, label="channel 0 = v0")
    ax.plot(x, 3 * v[:, 1], lw=1, label="channel 1 = 3·v1 (as the detector sees it)")
    ax.set_ylabel("channel (counts)")
    colours = {"up": "tab:green", "down": "tab:red", "hover": "tab:purple"}
    _truth_spans(axes, truth, colours)
    limit_drawn = False
    for i, r, name in gesture_events(records):
        c = colours.get(name, "black")
        for a in axes:
            a.axvline(x[i], color=c, lw=1, alpha=0.6)
        text = name if name == "hover" else "%s\nlead %+.1f" % (name, lead_samples(r.values[6]))
        ax.annotate(text, (x[i], 0.97), xycoords=("data", "axes fraction"), color=c,
                    ha="center", va="top", fontsize=8, fontweight="bold",
                    bbox=dict(boxstyle="round,pad=0.15", fc="white", ec="none", alpha=0.8))
        if name in ("up", "down"):
            ax.plot([x[i] - MOVEMENT_LIMIT + 1, x[i]], [0.06, 0.06], color=c, lw=3, alpha=0.5,
                    transform=ax.get_xaxis_transform(),
                    label=None if limit_drawn else "the %d-sample limit before a report"
                    % MOVEMENT_LIMIT)
            limit_drawn = True
    ax.legend(loc="center left", fontsize=8)
    axes[1].plot(x, v[:, 2], lw=1, color="tab:gray")
    axes[1].set_ylabel("v2 raw\n(counts)")
    lead = (v[:, 6] - NO_DELAY_LAG) / ENTRIES_PER_SAMPLE
    axes[2].step(x, lead, where="post", color="tab:blue", lw=1)
    axes[2].axhline(0, color="black", lw=0.5)
    axes[2].set_ylabel("ch0 lead at last\ncorrelation (samples)")
    axes[2].set_ylim(-4.5, 4.5)
    axes[2].set_yticks([-4, -2, 0, 2, 4])
    peak = np.maximum(v[:, 4], 1)
    axes[3].step(x, peak, where="post", color="tab:orange", lw=1, label="peak correlation")
    axes[3].axhline(PEAK_THRESHOLD, color="black", lw=0.8, ls="--",
                    label="%d: weaker reports nothing" % PEAK_THRESHOLD)
    axes[3].set_yscale("log")
    axes[3].set_ylabel("peak correlation\n(log)")
    axes[3].legend(loc="upper left", fontsize=7)
    return fig


def plot_pulse(records, title, truth=None):
    v = np.array([r.values for r in records], dtype=float)
    fig, axes = plt.subplots(3, 1, figsize=(12, 8.5), sharex=True)
    x, x_label = _sample_axis("pulse", records, truth)
    _time_axes(fig, axes, "pulse", records, title, x, x_label)
    axes[0].plot(x, v[:, 0], lw=0.8)
    axes[0].set_ylabel("raw v0+v1\n(counts)")
    axes[1].plot(x, v[:, 2], lw=0.8, color="tab:red")
    axes[1].set_ylim(-105, 105)
    axes[1].set_ylabel("conditioned\n(counts, ±100)")
    rate = v[:, 1]
    axes[2].step(x, np.where(rate > 0, rate, np.nan), where="post", color="tab:green",
                 label="reported rate (valid)")
    bad = rate <= 0
    axes[2].plot(x[bad], np.zeros(bad.sum()), ".", ms=2, color="tab:gray",
                 label="no valid estimate (0 or −1)")
    if truth is not None:
        from . import score
        ks, ref = score.pulse_truth_series(truth)
        axes[2].plot(ks, ref, color="black", lw=1, ls="--",
                     label="true rate (mean over the last %d samples)" % score.PULSE_WINDOW)
    axes[2].set_ylabel("rate\n(beats/min)")
    axes[2].legend(loc="lower right", fontsize=8)
    return fig


def plot_tilt(records, title, truth=None):
    v = np.array([r.values for r in records], dtype=float)
    fig, axes = plt.subplots(2, 1, figsize=(12, 7.5), sharex=True)
    x, x_label = _sample_axis("tilt", records, truth)
    _time_axes(fig, axes, "tilt", records, title, x, x_label)
    axes[0].plot(x, v[:, 0], lw=1, label="channel 0 delta")
    axes[0].plot(x, v[:, 1], lw=1, label="channel 1 delta")
    axes[0].axhline(0, color="black", lw=0.5)
    axes[0].set_ylabel("reading − (first reading − 10)\n(counts)")
    deg = np.degrees(v[:, 2] / 3.0)
    axes[1].plot(x, deg, lw=1, color="tab:purple", label="reported angle")
    sat = np.isfinite(deg) & (np.abs(deg) >= 89.9)
    axes[1].plot(x[sat], deg[sat], "x", ms=4, color="tab:red",
                 label="saturated (±90°: one delta ≤ 0 or the ratio out of range)")
    nan = ~np.isfinite(deg)
    if nan.any():
        axes[1].plot(x[nan], np.zeros(nan.sum()), "|", ms=6, color="black",
                     label="undefined (nan)")
    if truth is not None:
        from . import scenario
        n = truth["samples"]
        b = np.clip(scenario.keyframe_values(truth["balance"], n), -1, 1)
        axes[1].plot(np.arange(1, n + 1), np.degrees(np.arcsin(b)), color="black", lw=1,
                     ls="--", label="asin(balance) of the truth")
        axes[1].plot(np.arange(1, n + 1), scenario.ideal_tilt_degrees(truth, n), color="gray",
                     lw=1, ls=":", label="the daemon's formula on the noise-free light")
        for at, milli in truth.get("gain", []):
            for a in axes:
                a.axvline(at, color="tab:brown", lw=1, ls=":")
            axes[1].annotate("gain %s" % ("file removed" if milli is None else "%g" % (milli / 1000)),
                             (at, 0.03), xycoords=("data", "axes fraction"), fontsize=7,
                             color="tab:brown", rotation=90, va="bottom", ha="right")
    axes[1].axhline(0, color="black", lw=0.5)
    axes[1].set_ylabel("tilt angle (degrees)\n= printed value / 3 rad")
    axes[1].set_ylim(-95, 95)
    for a in axes:
        a.legend(loc="upper left", fontsize=8)
    return fig


PLOTTERS = {"gesture": plot_gesture, "pulse": plot_pulse, "tilt": plot_tilt}


def render(mode, records, out_path, title, truth=None):
    if not records:
        raise ValueError("the log holds no %s lines" % mode)
    fig = PLOTTERS[mode](records, title, truth)
    fig.tight_layout()
    fig.savefig(out_path, dpi=100)
    plt.close(fig)


def _when(i, secs, unit="sample"):
    """Record index i as a number from 1, with its time."""
    return "%s %d (%.2f s)" % (unit, i + 1, secs[i])


def summary(mode, records):
    """A few lines saying what the log shows."""
    secs, label = time_base(mode, records)
    lines = ["%s log: %d lines, %.2f %s" % (mode, len(records), secs[-1],
                                            label.replace("seconds", "s", 1))]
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
            lines.append("  %-5s at %s%s" % (name, _when(i, secs, "CSV line"), extra))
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


def heat_map(xs, ys, m, x_name, y_name, title, out_path, percent=True, higher_is_better=True):
    """A grid of cells coloured by value, each with its value written in.
    Shares run red (bad) to green (good); errors light (small) to dark."""
    fig, ax = plt.subplots(figsize=(2.0 + 0.8 * len(xs), 1.8 + 0.5 * len(ys)))
    shown = m * 100 if percent else m
    cmap = ("RdYlGn" if higher_is_better else "RdYlGn_r") if percent else "viridis_r"
    im = ax.imshow(shown, origin="lower", aspect="auto", cmap=cmap,
                   vmin=0 if percent else None, vmax=100 if percent else None)
    ax.set_xticks(range(len(xs)), ["%g" % v for v in xs])
    ax.set_yticks(range(len(ys)), ["%g" % v for v in ys])
    ax.set_xlabel(x_name)
    ax.set_ylabel(y_name)
    ax.set_title(title, fontsize=9)
    for i in range(len(ys)):
        for j in range(len(xs)):
            v = shown[i, j]
            if np.isfinite(v):
                ax.text(j, i, "%.0f" % v if percent else "%.1f" % v, ha="center", va="center",
                        fontsize=8, color="black",
                        bbox=dict(boxstyle="round,pad=0.1", fc="white", ec="none", alpha=0.6))
    fig.colorbar(im, ax=ax, label="%" if percent else "")
    fig.tight_layout()
    fig.savefig(out_path, dpi=90)
    plt.close(fig)
