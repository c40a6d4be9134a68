"""Sweeps: generator parameters over a grid, several seeds per cell, every
run scored against its truth.

A run is one generated trace. Gesture runs hold one event of each asked kind
(up and down by default), each repeated, with the cell's parameters; pulse
runs a steady rate; tilt runs start dark (the daemon's baselines come from the
first sample), then the light comes in at the cell's balance and holds.
"""

import concurrent.futures
import csv
import itertools
import json
import os

import numpy as np

from . import clog, runner, scenario, score

GRIDS = {
    "gesture": {"width": [3, 4, 6, 8, 12, 16, 24, 32], "amp": [20, 40, 80, 120, 160],
                "lag": [0.5, 1, 2, 3], "noise": [0.3, 0.7, 1.2], "drift": [0.0],
                "base0": [200], "base1": [70]},
    "pulse": {"bpm": [45, 60, 72, 90, 120, 150], "amplitude": [15, 30, 60, 110, 200],
              "noise": [1.5], "wander": [40.0]},
    "tilt": {"balance": [-0.6, -0.3, -0.1, 0.1, 0.3, 0.6], "gain": [700, 1000, 1500]},
}
MAPS = {"gesture": [("width", "amp"), ("width", "lag")],
        "pulse": [("bpm", "amplitude"), ("amplitude", "noise")],
        "tilt": [("balance", "gain")]}
GESTURE_REPEAT = 2       # events of each kind per run
PULSE_SECONDS = 20.0
TILT_SAMPLES = (50, 50, 200)  # dark, light coming in, hold


def parse_grid(mode, items):
    """['width=3,8', 'amp=40'] over the defaults -> {key: [values]}."""
    grid = {k: list(v) for k, v in GRIDS[mode].items()}
    for item in items or []:
        key, eq, values = item.partition("=")
        if not eq or key not in grid:
            raise ValueError("--grid %r: keys for %s are %s" % (item, mode, ", ".join(grid)))
        try:
            grid[key] = [float(v) for v in values.split(",") if v.strip()]
        except ValueError:
            raise ValueError("--grid %r: values must be numbers" % item) from None
        if not grid[key]:
            raise ValueError("--grid %r: no values" % item)
    return grid


def cells(grid):
    keys = list(grid)
    return [dict(zip(keys, combo)) for combo in itertools.product(*(grid[k] for k in keys))]


# -------------------------------------------------------------- generation

def make_gesture(cell, seed, kinds=("up", "down")):
    rng = np.random.default_rng(seed)
    events = []
    for _ in range(GESTURE_REPEAT):
        for kind in kinds:
            p = dict(scenario.GESTURE_DEFAULTS[kind])
            p["amp"] = float(cell["amp"])
            if kind == "hover":
                p["length"] = int(cell.get("length", p["length"]))
            else:
                p["width"] = float(cell["width"])
                p["lag"] = float(cell["lag"])
            events.append((kind, p))
    v0, v1, v2, marks = scenario.gesture_trace(
        rng, events, base0=int(cell["base0"]), base1=int(cell["base1"]),
        noise=float(cell["noise"]), drift=float(cell["drift"]))
    truth = scenario.truth_record("gesture", len(v0), params=cell,
                                  **scenario.gesture_truth(events, marks, v0, v1))
    return v0, v1, v2, truth, None


def make_pulse(cell, seed):
    rng = np.random.default_rng(seed)
    scenario.check_pulse(cell["bpm"], None, PULSE_SECONDS, cell["amplitude"], cell["noise"], 0.02)
    v0, v1, v2, beats = scenario.pulse_trace(
        rng, bpm=float(cell["bpm"]), seconds=PULSE_SECONDS, amplitude=float(cell["amplitude"]),
        noise=float(cell["noise"]), wander=float(cell["wander"]))
    truth = scenario.truth_record("pulse", len(v0), params=cell,
                                  **scenario.pulse_truth(len(v0), cell["bpm"], None, beats))
    return v0, v1, v2, truth, None


def make_tilt(cell, seed):
    rng = np.random.default_rng(seed)
    rest, move, hold = TILT_SAMPLES
    b = float(cell["balance"])
    # Deltas count from the first reading, so starting dark makes them the
    # light itself and asin(balance) the angle a perfect estimate gives.
    balance = "0:%g" % b
    scale = "0:0,%d:0,%d:1" % (rest, rest + move)
    n = rest + move + hold
    scenario.check_tilt(n, balance, scale, 1.5)
    v0, v1, v2 = scenario.tilt_trace(rng, samples=n, balance=balance, scale=scale)
    gain = int(cell["gain"])
    truth = scenario.truth_record("tilt", n, params=cell, **scenario.tilt_truth(
        n, balance, scale, 400.0, 150.0, (v0[0], v1[0]), [(1, gain)]))
    # Scored once the light is in and the 12-sample mean holds only it.
    truth["score_from"] = rest + move + score.TILT_WINDOW + 1
    return v0, v1, v2, truth, gain


MAKERS = {"gesture": make_gesture, "pulse": make_pulse, "tilt": make_tilt}


# ------------------------------------------------------------------- runs

def write_runs(mode, grid, seeds, workdir, kinds=("up", "down")):
    """Writes every run's trace; returns [(cell, seed, path, truth, gain)]."""
    runs = []
    for ci, cell in enumerate(cells(grid)):
        for seed in range(1, seeds + 1):
            if mode == "gesture":
                v0, v1, v2, truth, gain = make_gesture(cell, seed * 1000 + ci, kinds)
            else:
                v0, v1, v2, truth, gain = MAKERS[mode](cell, seed * 1000 + ci)
            path = os.path.join(workdir, "run%05d_%d.trace" % (ci, seed))
            with open(path, "w") as f:
                f.write(scenario.format_trace([], v0, v1, v2))
            runs.append((cell, seed, path, truth, gain))
    return runs


def execute(mode, runs, runner_name, build_dir=None, jobs=2):
    """-clog lines per run, in order; runs sharing a gain go together."""
    by_gain = {}
    for i, run in enumerate(runs):
        by_gain.setdefault(run[4], []).append(i)
    out = [None] * len(runs)
    chunk = runner.TRACE_BATCH if runner_name == "trace" else 1
    work = []
    for gain, idx in by_gain.items():
        for j in range(0, len(idx), chunk):
            work.append((gain, idx[j:j + chunk]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        futures = {pool.submit(runner.run_traces, mode, [runs[i][2] for i in idx],
                               runner_name, build_dir, gain): idx for gain, idx in work}
        for fut in concurrent.futures.as_completed(futures):
            for i, lines in zip(futures[fut], fut.result()):
                out[i] = lines
    return out


def score_runs(mode, runs, outputs):
    rows = []
    for (cell, seed, path, truth, gain), lines in zip(runs, outputs):
        if mode == "gesture":
            records = clog.parse_gesture_reports(lines)
        else:
            _, records = clog.parse_lines(lines, mode)
        row = {"mode": mode, "seed": seed}
        row.update(cell)
        try:
            row.update(score.flat(score.score(mode, records, truth)))
        except ValueError as e:
            row["error"] = str(e)
        rows.append(row)
    return rows


def write_csv(rows, path):
    keys = []
    for r in rows:
        keys += [k for k in r if k not in keys]
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=keys, restval="")
        w.writeheader()
        w.writerows(rows)


# ----------------------------------------------------------- aggregation

def _share(rows, kind, answer):
    total = sum(int(r["%s_as_%s" % (kind, a)] or 0) for r in rows for a in score.ANSWERS)
    hit = sum(int(r["%s_as_%s" % (kind, answer)] or 0) for r in rows)
    return hit / total if total else float("nan")


def _pulse_line(amplitude, rows):
    """How many runs gave a valid rate at all, then the error where they did:
    a mean over runs would hide that one run in thirty carries the MAE."""
    valid = [r for r in rows if float(r.get("valid_share") or 0) > 0]
    if not valid:
        return "amplitude %g: no valid rate in any of %d runs" % (amplitude, len(rows))
    return ("amplitude %g: a valid rate in %d of %d runs (%.1f %% of records), MAE %.2f per minute, "
            "within 5: %.0f %%" % (amplitude, len(valid), len(rows), 100 * _mean(rows, "valid_share"),
                                  _mean(valid, "mae"), 100 * _mean(rows, "within5")))


def _mean(rows, key):
    vals = [float(r[key]) for r in rows if r.get(key) not in ("", None)]
    return float(np.mean(vals)) if vals else float("nan")


# Heat maps of these are shares where less is better (coloured the other way).
WORSE_WHEN_HIGHER = ("flipped", "as_hover")


def metrics(mode, kinds=("up", "down")):
    """(name, title, function of rows) for every heat map of the mode."""
    if mode == "gesture":
        out = []
        opposite = {"up": "down", "down": "up"}
        for kind in kinds:
            out.append(("%s_recognised" % kind, "%s recognised as %s" % (kind, kind),
                        lambda rows, k=kind: _share(rows, k, k)))
            if kind in opposite:
                out.append(("%s_flipped" % kind, "%s reported as %s" % (kind, opposite[kind]),
                            lambda rows, k=kind: _share(rows, k, opposite[k])))
                out.append(("%s_as_hover" % kind, "%s reported as hover" % kind,
                            lambda rows, k=kind: _share(rows, k, "hover")))
        return out
    if mode == "pulse":
        return [("mae", "pulse rate MAE (per minute)", lambda rows: _mean(rows, "mae")),
                ("within5", "share of records within 5 per minute",
                 lambda rows: _mean(rows, "within5")),
                ("valid_share", "share of valid records", lambda rows: _mean(rows, "valid_share"))]
    return [("mae_vs_balance", "tilt angle MAE against asin(balance) (degrees)",
             lambda rows: _mean(rows, "mae_vs_balance")),
            ("mae_vs_ideal", "tilt angle MAE against the noise-free light (degrees)",
             lambda rows: _mean(rows, "mae_vs_ideal"))]


def table_2d(rows, grid, x, y, fn):
    """Matrix [len(y values)][len(x values)] of fn over the rows of each
    (x, y) pair, all other parameters and seeds pooled."""
    xs, ys = grid[x], grid[y]
    m = np.full((len(ys), len(xs)), np.nan)
    for i, yv in enumerate(ys):
        for j, xv in enumerate(xs):
            sub = [r for r in rows if float(r[x]) == float(xv) and float(r[y]) == float(yv)
                   and "error" not in r]
            if sub:
                m[i, j] = fn(sub)
    return xs, ys, m


def envelope_summary(mode, rows, grid, kinds=("up", "down")):
    """Plain statements about where the detector works, from the rows."""
    lines = []
    if mode == "gesture":
        if "width" in grid and "amp" in grid:
            xs, ys, up = table_2d(rows, grid, "width", "amp", lambda r: _share(r, "up", "up"))
            _, _, down = table_2d(rows, grid, "width", "amp", lambda r: _share(r, "down", "down"))
            _, _, flip_d = table_2d(rows, grid, "width", "amp", lambda r: _share(r, "down", "up"))
            _, _, flip_u = table_2d(rows, grid, "width", "amp", lambda r: _share(r, "up", "down"))
            hov = np.fmax(*(table_2d(rows, grid, "width", "amp",
                                     lambda r, k=k: _share(r, k, "hover"))[2] for k in ("up", "down")))
            for i, amp in enumerate(ys):
                good = [xs[j] for j in range(len(xs)) if up[i, j] >= 0.95 and down[i, j] >= 0.95]
                lines.append("amp %g: up and down both >= 95 %% at widths %s" % (
                    amp, ", ".join("%g" % w for w in good) or "none"))
            for i, amp in enumerate(ys):
                h = [xs[j] for j in range(len(xs)) if hov[i, j] > 0.5]
                f = [xs[j] for j in range(len(xs)) if max(flip_d[i, j], flip_u[i, j]) > 0.2]
                if h:
                    lines.append("amp %g: hover takes over (> 50 %%) at widths %s" % (
                        amp, ", ".join("%g" % w for w in h)))
                if f:
                    lines.append("amp %g: direction flips (> 20 %% reported the other way) at "
                                 "widths %s" % (amp, ", ".join("%g" % w for w in f)))
    elif mode == "pulse" and "amplitude" in grid:
        for a in grid["amplitude"]:
            sub = [r for r in rows if float(r["amplitude"]) == float(a) and "error" not in r]
            lines.append(_pulse_line(a, sub))
    elif mode == "tilt" and "gain" in grid:
        for g in grid["gain"]:
            sub = [r for r in rows if float(r["gain"]) == float(g) and "error" not in r]
            lines.append("gain %g: angle MAE %.2f degrees against asin(balance), %.2f against "
                         "the noise-free light" % (g, _mean(sub, "mae_vs_balance"),
                                                   _mean(sub, "mae_vs_ideal")))
    return lines


def heat_maps(mode, rows, grid, out_dir, maps=None, kinds=("up", "down"), label=""):
    """Writes one PNG per metric and axis pair; returns the paths."""
    from . import plot
    written = []
    for x, y in maps or MAPS[mode]:
        if x not in grid or y not in grid or len(grid[x]) < 2 or len(grid[y]) < 2:
            continue
        for name, title, fn in metrics(mode, kinds):
            xs, ys, m = table_2d(rows, grid, x, y, fn)
            path = os.path.join(out_dir, "%s_%s_by_%s_%s.png" % (mode, name, x, y))
            plot.heat_map(xs, ys, m, x, y, title + label, path,
                          percent=name not in ("mae", "mae_vs_balance", "mae_vs_ideal"),
                          higher_is_better=not name.endswith(WORSE_WHEN_HIGHER))
            written.append(path)
    return written


def write_summary(path, mode, grid, seeds, runner_name, rows, lines, maps):
    with open(path, "w") as f:
        json.dump({"mode": mode, "grid": grid, "seeds": seeds, "runner": runner_name,
                   "runs": len(rows), "errors": sum(1 for r in rows if "error" in r),
                   "envelope": lines, "maps": [os.path.basename(m) for m in maps]},
                  f, indent=1)
        f.write("\n")
