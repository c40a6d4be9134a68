#!/usr/bin/python3
"""Replay: rebuilding traces from logs, comparing lines, and (with the
simulated device built) replaying logs the daemon itself printed."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from helpers import FIXTURES, PYTHON, TOOLS, read_trace, run_tool
from brenvod_tools import clog, replay

BUILD = os.environ.get("BRENVOD_BUILD_DIR", os.path.join(os.path.dirname(TOOLS), "build"))
SIM = os.path.join(BUILD, "brenvod-sim")
DAEMON = os.path.join(BUILD, "brenvod")


def parse(lines, mode):
    return clog.parse_lines(lines, mode)[1]


class Rebuild(unittest.TestCase):
    def test_samples_from_each_mode(self):
        g = parse(["000000,  200,   70,  119,    0,    0,    0,   132,   132,",
                   "004665,65535,    3,    9,    0,    0,    0,   132,   132,"], "gesture")
        self.assertEqual(replay.trace_samples("gesture", g)[0], [(200, 70, 119), (65535, 3, 9)])
        p = parse(["000000,  3034,    0.00,    0", "000000,131000,    0.00,    0"], "pulse")
        samples, _ = replay.trace_samples("pulse", p)
        self.assertEqual(samples[0], (3034, 0, 0))
        self.assertEqual(sum(samples[1]), 131000)  # too big for one value: split
        t = parse(["000000,    10,    10,   0.000", "000000,   -25,    40,   0.100"], "tilt")
        samples, notes = replay.trace_samples("tilt", t)
        self.assertEqual(notes, [])
        # Readings minus (first reading - 10) give the logged deltas back, and
        # no reading is negative.
        b0, b1 = samples[0][0] - 10, samples[0][1] - 10
        self.assertEqual([(a - b0, b - b1) for a, b, _ in samples], [(10, 10), (-25, 40)])
        self.assertEqual(min(min(s[:2]) for s in samples), 0)

    def test_tilt_log_not_from_the_start_is_flagged(self):
        t = parse(["000000,    30,    10,   0.000"], "tilt")
        self.assertIn("not 10,10", replay.trace_samples("tilt", t)[1][0])

    def test_out_of_range_sample_is_refused(self):
        g = parse(["000000,123456,   70,  119,    0,    0,    0,   132,   132,"], "gesture")
        with self.assertRaisesRegex(ValueError, "line 1"):
            replay.trace_samples("gesture", g)


class Compare(unittest.TestCase):
    LOG = ["000000,    10,    10,   0.000", "004925,    12,     9,    -nan",
           "004900,    13,     9,   0.050"]

    def test_elapsed_time_and_nan_spelling_do_not_count_extra_lines_are_ignored(self):
        logged = parse(self.LOG, "tilt")
        again = parse([l.replace("0049", "0061") for l in self.LOG]
                      + ["005000,    13,     9,   0.060"], "tilt")
        again[1].fields[3] = "     nan"
        self.assertEqual(replay.compare("tilt", logged, again), [])
        self.assertIn("replay matches: all 3 lines",
                      replay.describe("tilt", logged, again, [])[0])

    def test_differences_name_line_and_field(self):
        logged = parse(self.LOG, "tilt")
        other = parse(["000000,    10,    10,   0.000", "004925,    12,     8,    -nan"], "tilt")
        diffs = replay.compare("tilt", logged, other)
        self.assertEqual(diffs, [(1, 2, "9", "8"), (2, None, self.LOG[2], None)])
        text = "\n".join(replay.describe("tilt", logged, other, diffs))
        self.assertIn("2 of 3 lines", text)
        self.assertIn("line 2 of the log (CSV line 2, sample 2 of the replay trace), field 3 "
                      "(delta 1): log '9', replay '8'", text)
        self.assertIn("no replayed line", text)


class GainHint(unittest.TestCase):
    LOG = ["000000,    10,    10,   0.000", "004925,    12,     9,   0.100",
           "004925,    14,     8,   0.200"]

    def test_only_tilt_values_differing_on_every_line_suggest_the_gain(self):
        logged = parse(self.LOG, "tilt")
        other = parse([l[:-5] + "0.999" for l in self.LOG], "tilt")
        diffs = replay.compare("tilt", logged, other)
        self.assertIn("--tilt-gain N", replay.gain_hint("tilt", logged, diffs, None))
        # One line off, or a delta off too: a different fault, no hint.
        some = parse(self.LOG[:2] + [self.LOG[2][:-5] + "0.999"], "tilt")
        self.assertIsNone(replay.gain_hint("tilt", logged, replay.compare("tilt", logged, some),
                                           None))
        deltas = parse([l.replace("    10,   0", "    11,   9") for l in self.LOG], "tilt")
        self.assertIsNone(replay.gain_hint("tilt", logged, replay.compare("tilt", logged, deltas),
                                           None))


class EndToEnd(unittest.TestCase):
    """Logs printed by the daemon on the simulated device replay to the same
    lines; a changed line is caught."""

    @classmethod
    def setUpClass(cls):
        if not (os.access(SIM, os.X_OK) and os.access(DAEMON, os.X_OK)):
            raise unittest.SkipTest("simulator or daemon not built (%s, %s)" % (SIM, DAEMON))
        if subprocess.run([SIM, "--check"], capture_output=True).returncode != 0:
            raise unittest.SkipTest("the simulator cannot run here (FUSE or bubblewrap missing)")

    def replay(self, log, *extra):
        with tempfile.TemporaryDirectory() as d:
            return run_tool("brenvod-replay", log, "--daemon", DAEMON, "--sim", SIM,
                            "--out", d, *extra, check=False)

    def test_logs_of_every_mode_replay_exactly(self):
        for mode in clog.MODES:
            with self.subTest(mode=mode):
                proc = self.replay(os.path.join(FIXTURES, "daemon-%s.log" % mode))
                self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
                self.assertIn("replay matches", proc.stdout)

    def test_generated_gestures_are_recognised_by_the_daemon(self):
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "g.trace")
            run_tool("brenvod-scenario", "gesture", "--seed", "9", "--dropouts", "2",
                     "--drift", "15", "-o", trace)
            subprocess.run([SIM, "--out", os.path.join(d, "out"), "--trace", trace, "--",
                            DAEMON, "-clog"], check=True, capture_output=True)
            _, recs = clog.read_log(os.path.join(d, "out", "stdout"), "gesture")
        labels = [r.values[8] for r in recs if r.values[8]]
        self.assertEqual(labels, ["AAAA", "VVVV", "hhhh", "AAAA", "VVVV"])

    def test_ctrl_c_exits_130_without_a_traceback(self):
        with tempfile.TemporaryDirectory() as d:
            proc = subprocess.Popen([PYTHON, os.path.join(TOOLS, "brenvod-replay"),
                                     os.path.join(FIXTURES, "daemon-gesture.log"), "--daemon",
                                     DAEMON, "--sim", SIM, "--out", d],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Interrupt while the simulator runs: the trace is written just before.
            deadline = time.monotonic() + 30
            while not os.path.exists(os.path.join(d, "replay.trace")) and time.monotonic() < deadline:
                time.sleep(0.02)
            time.sleep(0.2)
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 130, out + err)
        self.assertNotIn("Traceback", err)
        self.assertIn("interrupted", err)

    def test_a_changed_line_is_reported(self):
        with open(os.path.join(FIXTURES, "daemon-gesture.log")) as f:
            lines = f.read().splitlines()
        idx = [i for i, l in enumerate(lines) if clog.line_mode(l) == "gesture"]
        # A different peak on one recognising line: the replay must notice.
        target = next(i for i in idx if lines[i].endswith(("AAAA", "VVVV")))
        fields = lines[target].split(",")
        fields[5] = "%5d" % (int(fields[5]) + 1)
        lines[target] = ",".join(fields)
        with tempfile.NamedTemporaryFile("w", suffix=".log") as f:
            f.write("\n".join(lines) + "\n")
            f.flush()
            proc = self.replay(f.name)
        self.assertEqual(proc.returncode, 1, proc.stdout + proc.stderr)
        self.assertIn("field 6 (peak pair 0)", proc.stdout)


if __name__ == "__main__":
    # CTest runs the end-to-end part on its own, so that it can report it as
    # skipped (77) where the simulator is not built or cannot run.
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    for _, why in result.skipped:
        print("skipped: %s" % why)
    if result.skipped and result.testsRun <= len(result.skipped):
        sys.exit(77)
