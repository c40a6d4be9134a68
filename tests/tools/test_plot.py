#!/usr/bin/python3
"""Log reading, pictures and summaries of -clog logs of every mode."""

import math
import os
import tempfile
import unittest

from helpers import FIXTURES, read_bytes, run_tool
from brenvod_tools import clog

GESTURE = "000123,  200,   70,  119,    1,15321,    0,   198,   132,AAAA"
PULSE = "011849,  3034,   83.00,   -5"
TILT = "004925,    10,   -30,   0.393"


class LineShapes(unittest.TestCase):
    def test_each_mode_is_told_apart_and_messages_are_skipped(self):
        self.assertEqual([clog.line_mode(x) for x in (GESTURE, PULSE, TILT)],
                         ["gesture", "pulse", "tilt"])
        self.assertEqual(clog.line_mode("000000,    10,    10,    -nan"), "tilt")
        self.assertEqual(clog.line_mode("000000,  199,   70,  119,    0,    0,    0,   132,   132,"),
                         "gesture")
        for msg in ("brenvod: exit with sensor disabled", "property_get failed",
                    "open raw data fd(/data/misc/tilt_para) failed, err=-1", ""):
            self.assertIsNone(clog.line_mode(msg))
        mode, recs = clog.parse_lines(["hello", TILT, "open failed", TILT])
        self.assertEqual((mode, len(recs), recs[0].lineno), ("tilt", 2, 2))
        self.assertEqual(recs[0].values[:2], [10, -30])
        with self.assertRaises(ValueError):
            clog.parse_lines(["only messages here"])

    def test_seconds_and_degrees(self):
        _, recs = clog.parse_lines([PULSE.replace("011849", "000000"), PULSE, PULSE])
        self.assertEqual(clog.seconds_axis(recs), [0.0, 0.011849, 0.023698])
        _, recs = clog.parse_lines([TILT.replace("004925", "000000")])
        self.assertIsNone(clog.seconds_axis(recs))
        self.assertAlmostEqual(clog.tilt_degrees(3 * math.asin(0.5)), 30.0)
        self.assertTrue(math.isnan(clog.tilt_degrees(float("nan"))))


class TimeAxes(unittest.TestCase):
    def test_lockstep_logs_use_the_nominal_rate_and_say_so(self):
        from brenvod_tools import plot
        _, recs = clog.read_log(os.path.join(FIXTURES, "daemon-pulse.log"), "pulse")
        secs, label = plot.time_base("pulse", recs)
        self.assertAlmostEqual(secs[-1], len(recs) / plot.NOMINAL_HZ["pulse"])
        self.assertIn("nominal 83.9/s", label)
        # Intervals of a real clock (about the gesture pace) are summed.
        line = "006665,  200,   70,  119,    0,    0,    0,   132,   132,"
        _, recs = clog.parse_lines([line] * 100, "gesture")
        secs, label = plot.time_base("gesture", recs)
        self.assertAlmostEqual(secs[-1], 0.6665)
        self.assertIn("sum of the logged", label)
        # A few microseconds per line is a lockstep run, not a clock.
        _, recs = clog.parse_lines([line.replace("006665", "000012")] * 100, "gesture")
        self.assertIn("nominal", plot.time_base("gesture", recs)[1])

    def test_truth_numbers_gesture_lines_past_no_reading_samples(self):
        from brenvod_tools import plot, scenario
        line = "000000,  200,   70,  119,    0,    0,    0,   132,   132,"
        _, recs = clog.parse_lines([line] * 8, "gesture")
        truth = scenario.truth_record("gesture", 7, events=[], no_reading=[2])
        x, label = plot._sample_axis("gesture", recs, truth)
        # Sample 2 had no line; the eighth line came after the trace's end.
        self.assertEqual(x.tolist(), [1, 3, 4, 5, 6, 7, 8, 9])
        self.assertIn("trace sample", label)


class Pictures(unittest.TestCase):
    EXPECT = {
        "gesture": ["gestures recognised: 5, down 2, hover 1, up 2", "up    at CSV line 71",
                    "down  at CSV line 142", "hover at CSV line"],
        "pulse": ["reported rate: 79..80 bpm", "rate changes:"],
        "tilt": ["tilt angle: -3", "deltas: channel 0 -"],
    }

    def test_every_mode_gives_a_png_and_a_summary(self):
        with tempfile.TemporaryDirectory() as d:
            for mode, expect in self.EXPECT.items():
                out = os.path.join(d, mode + ".png")
                proc = run_tool("brenvod-plot", os.path.join(FIXTURES, "daemon-%s.log" % mode),
                                "-o", out, "--summary")
                data = read_bytes(out)
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                self.assertGreater(len(data), 30000, mode)  # axes, curves and labels
                for text in expect + ["%s log:" % mode, "plot: " + out]:
                    self.assertIn(text, proc.stdout, mode)

    def test_forced_mode_without_its_lines_fails(self):
        with tempfile.TemporaryDirectory() as d:
            proc = run_tool("brenvod-plot", os.path.join(FIXTURES, "daemon-tilt.log"), "--mode",
                            "gesture", "-o", os.path.join(d, "x.png"), check=False)
            self.assertNotEqual(proc.returncode, 0)
            self.assertIn("no gesture lines", proc.stderr)
            self.assertFalse(os.path.exists(os.path.join(d, "x.png")))


if __name__ == "__main__":
    unittest.main()
