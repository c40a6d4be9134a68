#!/usr/bin/python3
"""Scoring runs against the truth: sample numbers, what each event became,
the pulse and tilt errors, and the daemon itself scored on shipped traces."""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

import helpers
from helpers import SOURCE, run_tool
from brenvod_tools import clog, scenario, score

BUILD = os.environ.get("BRENVOD_BUILD_DIR", os.path.join(SOURCE, "build"))
SIM = os.path.join(BUILD, "brenvod-sim")
DAEMON = os.path.join(BUILD, "brenvod")
SCENARIOS = os.path.join(SOURCE, "scenarios")


def gesture_line(code=0, lag=132):
    label = {1: "AAAA", 2: "VVVV", 4: "hhhh"}.get(code, "")
    return "000000,  200,   70,  120,%5d,%5d,    0,%6d,   132,%s" % (
        code, 5000 if code else 0, lag, label)


def gesture_truth(n, events, no_reading=()):
    return scenario.truth_record("gesture", n, events=[
        {"kind": k, "first": a, "last": b, "params": {}} for k, a, b in events],
        no_reading=list(no_reading))


class Gesture(unittest.TestCase):
    def run_score(self, n, events, reports, no_reading=(), extra_lines=0):
        """reports: {CSV line number: code}; the log has one line per sample
        that has a reading, plus extra_lines after the trace's end."""
        lines = ["Orvalent brenvod v1.3.0"]
        count = n - len(no_reading) + extra_lines
        for i in range(1, count + 1):
            code, lag = reports.get(i, (0, 132))
            lines.append(gesture_line(code, lag))
        _, records = clog.parse_lines(lines, "gesture")
        return score.score("gesture", records, gesture_truth(n, events, no_reading))

    def test_reports_tie_to_trace_samples_past_no_reading_samples(self):
        # Samples 5 and 40 carry no reading, so CSV line 50 is sample 52.
        r = self.run_score(200, [("up", 45, 52), ("down", 120, 130)],
                           {50: (1, 200), 128: (1, 180)}, no_reading=(5, 40))
        up, down = r["events"]
        self.assertEqual((up["answer"], up["at"], up["delay"]), ("up", 52, 0))
        self.assertAlmostEqual(up["lead"], (200 - 132) / 33, places=3)
        # Sample 130 is CSV line 128: the down swipe was reported as up.
        self.assertEqual((down["answer"], down["at"]), ("up", 130))
        self.assertEqual(r["confusion"]["down"]["up"], 1)
        self.assertEqual(r["recognised"], {"up": 1.0, "down": 0.0, "hover": None})
        self.assertTrue(r["complete"])

    def test_windows_slack_false_reports_and_lines_after_the_trace(self):
        events = [("up", 61, 71), ("down", 100, 110), ("hover", 150, 200)]
        reports = {60: (1, 200),    # one sample before the up: a false report
                   79: (1, 200),    # last + 8: still the up's
                   99: (2, 60),     # before the down: false, not the up's (window ends)
                   119: (2, 60),    # last + 9: too late for the down
                   230: (4, 132),   # hover reported 30 after the hand left
                   232: (4, 132),   # a second report inside the hover's window
                   301: (1, 200)}   # after the trace: the last sample read again
        r = self.run_score(300, events, reports, extra_lines=5)
        answers = [(e["kind"], e["answer"], e["extra"]) for e in r["events"]]
        self.assertEqual(answers, [("up", "up", 0), ("down", "nothing", 0), ("hover", "hover", 1)])
        self.assertEqual([(f["at"], f["answer"]) for f in r["false_reports"]],
                         [(60, "up"), (99, "down"), (119, "down")])
        self.assertIsNone(r["events"][2]["lead"])  # hover keeps an old lag
        self.assertEqual(r["lines"], 300)
        row = score.flat(r)
        self.assertEqual((row["up_as_up"], row["down_as_nothing"], row["false_reports"]), (1, 1, 3))
        self.assertEqual(row["hover_as_hover"], 1)

    def test_a_run_that_stops_early_is_marked_and_wrong_mode_refused(self):
        r = self.run_score(100, [("up", 10, 20)], {20: (1, 200)})
        self.assertTrue(r["complete"])
        _, records = clog.parse_lines([gesture_line()] * 50, "gesture")
        r = score.score("gesture", records, gesture_truth(100, [("up", 10, 20)]))
        self.assertFalse(r["complete"])
        self.assertIn("ends before the trace", score.table(r))
        with self.assertRaises(ValueError):
            score.score("pulse", records, gesture_truth(100, []))


class Pulse(unittest.TestCase):
    def test_errors_against_the_windowed_true_rate(self):
        n = 1000
        truth = scenario.truth_record("pulse", n, **scenario.pulse_truth(n, 72, None, []))
        skip = int(round(score.PULSE_SKIP_SECONDS * scenario.PULSE_RATE_HZ))
        rates = [0.0] * skip + [77.0] * 100 + [77.5] * 100 + [-1.0] * 100
        rates += [72.0] * (n - len(rates))
        lines = ["000000,  3000,%8.2f,    0" % r for r in rates]
        _, records = clog.parse_lines(lines, "pulse")
        r = score.score("pulse", records, truth)
        scored = n - skip
        self.assertEqual((r["scored_from"], r["scored"]), (skip + 1, scored))
        self.assertAlmostEqual(r["valid_share"], (scored - 100) / scored)
        self.assertAlmostEqual(r["within5"], (scored - 200) / scored)
        self.assertAlmostEqual(r["within10"], (scored - 100) / scored)
        valid_err = (100 * 5 + 100 * 5.5) / (scored - 100)
        self.assertAlmostEqual(r["mae"], valid_err)

    def test_a_ramp_is_held_against_the_window_mean(self):
        truth = scenario.truth_record("pulse", 1001, **scenario.pulse_truth(1001, 60, 160, []))
        ks, ref = score.pulse_truth_series(truth)
        self.assertEqual((ks[0], ks[-1]), (1, 1001))
        # Sample 1001 is at 160; the mean of samples 667..1001 is lower.
        window = np.linspace(60, 160, 1001)[-score.PULSE_WINDOW:]
        self.assertAlmostEqual(ref[-1], window.mean())
        self.assertAlmostEqual(ref[0], 60.0)


class Tilt(unittest.TestCase):
    def test_gain_in_force_keeps_the_last_good_one_while_the_file_is_missing(self):
        g = scenario.gain_at([(1, 1500), (4, None), (6, 800)], 8)
        self.assertEqual(g.tolist(), [1.5, 1.5, 1.5, 1.5, 1.5, 0.8, 0.8, 0.8])
        self.assertEqual(scenario.gain_at([(3, 2000)], 4).tolist(), [1, 1, 2, 2])

    def test_ideal_angle_follows_the_formula(self):
        truth = scenario.tilt_truth(10, "0:0,9:0", "0:1", 400.0, 150.0, (550, 550), [(1, 2000)])
        deg = scenario.ideal_tilt_degrees(truth, 10)
        # Both deltas 10, channel 1 doubled: asin((20 - 10) / (20 + 10)).
        self.assertAlmostEqual(deg[0], math.degrees(math.asin(1 / 3)))


class EndToEnd(unittest.TestCase):
    """The daemon on the simulated device, scored on the shipped traces."""

    @classmethod
    def setUpClass(cls):
        if not (os.access(SIM, os.X_OK) and os.access(DAEMON, os.X_OK)):
            raise unittest.SkipTest("simulator or daemon not built")
        if subprocess.run([SIM, "--check"], capture_output=True).returncode != 0:
            raise unittest.SkipTest("the simulator cannot run here")

    def run_daemon(self, name, d, *opts):
        out = os.path.join(d, name)
        subprocess.run([SIM, "--out", out, "--trace", os.path.join(SCENARIOS, name + ".trace"),
                        "--", DAEMON, "-clog"] + list(opts), check=True, capture_output=True)
        return os.path.join(out, "stdout")

    def test_shipped_traces_score_as_their_truth_says(self):
        with tempfile.TemporaryDirectory() as d:
            log = self.run_daemon("demo_gesture", d)
            truth = os.path.join(SCENARIOS, "demo_gesture.truth.json")
            js = os.path.join(d, "g.json")
            proc = run_tool("brenvod-score", log, truth, "--json", js)
            with open(js) as f:
                r = json.load(f)
            self.assertEqual([e["answer"] for e in r["events"]],
                             ["up", "down", "hover", "up", "down"], proc.stdout)
            # Swipes are reported at their last or next-to-last sample.
            self.assertTrue(all(-1 <= e["delay"] <= 1 for e in r["events"] if e["kind"] != "hover"))
            self.assertEqual(r["false_reports"], [])
            self.assertIn("confusion", proc.stdout)

            log = self.run_daemon("tilt_sweep", d, "-tilt")
            with open(os.path.join(SCENARIOS, "tilt_sweep.truth.json")) as f:
                truth = json.load(f)
            _, records = clog.read_log(log, "tilt")
            r = score.score("tilt", records, truth)
            # The truth's model of the daemon's formula matches what it printed.
            self.assertLess(r["mae_vs_ideal"], 1.0)
            self.assertGreater(r["saturated"], 100)  # channel 0 ends below its first reading

            log = self.run_daemon("pulse_72_to_96", d, "-pulse")
            proc = run_tool("brenvod-score", log, os.path.join(SCENARIOS, "pulse_72_to_96.truth.json"))
            self.assertIn("valid records 100.0 %", proc.stdout)



class Refusals(unittest.TestCase):
    def test_bad_truth_is_refused_cleanly(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "bad.json")
            with open(bad, "w") as f:
                f.write('{"mode": "gesture"}')
            log = os.path.join(SOURCE, "tests", "tools", "fixtures", "daemon-tilt.log")
            proc = run_tool("brenvod-score", log, bad, check=False)
            self.assertEqual(proc.returncode, 2)
            self.assertIn("not a truth file", proc.stderr)
            proc = run_tool("brenvod-score", log, os.path.join(SCENARIOS, "demo_gesture.truth.json"),
                            check=False)
            self.assertEqual(proc.returncode, 2)
            self.assertIn("no gesture lines", proc.stderr)
            self.assertNotIn("Traceback", proc.stderr)


if __name__ == "__main__":
    helpers.main()
