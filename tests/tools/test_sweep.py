#!/usr/bin/python3
"""Sweeps: grids, the runner seam, and a small sweep through the daemon on
the simulated device that finds what the detector is known to do."""

import csv
import os
import stat
import tempfile
import unittest

import helpers
from helpers import SOURCE, run_tool
from brenvod_tools import runner, sweep

BUILD = os.environ.get("BRENVOD_BUILD_DIR", os.path.join(SOURCE, "build"))
SIM = os.path.join(BUILD, "brenvod-sim")
DAEMON = os.path.join(BUILD, "brenvod")


class Grids(unittest.TestCase):
    def test_grid_keys_values_and_cells(self):
        grid = sweep.parse_grid("gesture", ["width=3,32", "amp=80", "lag=2", "noise=0.7"])
        cells = sweep.cells(grid)
        self.assertEqual(len(cells), 2)
        self.assertEqual(sorted(c["width"] for c in cells), [3.0, 32.0])
        self.assertEqual(len(sweep.cells(sweep.parse_grid("gesture", []))), 8 * 5 * 4 * 3)
        for bad in (["speed=3"], ["width="], ["width=fast"]):
            with self.assertRaises(ValueError):
                sweep.parse_grid("gesture", bad)

    def test_every_run_gets_its_own_trace_and_truth(self):
        with tempfile.TemporaryDirectory() as d:
            grid = sweep.parse_grid("tilt", ["balance=-0.3,0.3", "gain=1000,1500"])
            runs = sweep.write_runs("tilt", grid, 2, d)
            self.assertEqual(len(runs), 8)
            self.assertEqual(len({r[2] for r in runs}), 8)
            texts = set()
            for r in runs:
                with open(r[2]) as f:
                    texts.add(f.read())
            self.assertEqual(len(texts), 8)  # seeds and cells differ
            self.assertEqual({r[4] for r in runs}, {1000, 1500})
            for cell, seed, path, truth, gain in runs:
                self.assertEqual(truth["gain"], [[1, gain]])
                self.assertEqual(truth["balance"][-1][1], cell["balance"])

    def test_pulse_envelope_says_how_many_runs_carry_the_error(self):
        def row(amp, share, mae, within5):
            return {"amplitude": str(amp), "valid_share": str(share), "mae": mae, "within5": str(within5)}
        rows = [row(30, 0.0, "", 0.0)] * 29 + [row(30, 0.06, "1.0", 0.06)] + [row(15, 0.0, "", 0.0)] * 3
        self.assertEqual(sweep.envelope_summary("pulse", rows, {"amplitude": [15, 30]}), [
            "amplitude 15: no valid rate in any of 3 runs",
            "amplitude 30: a valid rate in 1 of 30 runs (0.2 % of records), MAE 1.00 per minute, "
            "within 5: 0 %"])

    def test_runner_output_splits_at_trace_lines(self):
        out = "# TRACE a\n000000,1\n000000,2\n# TRACE b\n# a comment\n000000,3\n"
        self.assertEqual(runner.split_runner_output(out, ["a", "b"]),
                         [["000000,1", "000000,2"], ["000000,3"]])
        with self.assertRaises(runner.RunnerError):
            runner.split_runner_output(out, ["a", "b", "c"])
        # brenvod-trace names the trace only when it was given several.
        self.assertEqual(runner.split_runner_output("000000,1\n000000,2\n", ["a"]),
                         [["000000,1", "000000,2"]])

    def test_trace_runner_command_line_and_a_missing_runner(self):
        with tempfile.TemporaryDirectory() as d:
            fake = os.path.join(d, "brenvod-trace")
            # Prints its arguments as the "sample lines" of each trace.
            with open(fake, "w") as f:
                f.write("#!/bin/sh\nopts=''\nwhile [ \"${1#-}\" != \"$1\" ]; do opts=\"$opts $1\"; "
                        "shift; done\nfor t; do echo \"# TRACE $t\"; echo \"000000,$opts\"; done\n")
            os.chmod(fake, stat.S_IRWXU)
            got = runner.run_traces("tilt", ["x.trace", "y.trace"], "trace", d, gain=1500)
            self.assertEqual(got, [["000000, -tilt --gains"], ["000000, -tilt --gains"]])
            # One trace alone comes without a "# TRACE" line.
            self.assertEqual(runner.split_runner_output("000000,a\n000000,b\n", ["x.trace"]),
                             [["000000,a", "000000,b"]])
            os.unlink(fake)
            old = os.environ.pop("BRENVOD_BUILD_DIR", None)
            try:
                proc = run_tool("brenvod-sweep", "gesture", "--grid", "width=8", "--grid", "amp=80",
                                "--grid", "lag=2", "--grid", "noise=0.7", "--seeds", "1",
                                "--build", d, "-o", os.path.join(d, "out"), check=False)
            finally:
                if old is not None:
                    os.environ["BRENVOD_BUILD_DIR"] = old
            if proc.returncode != 0:  # no brenvod-trace built anywhere yet
                self.assertEqual(proc.returncode, 77, proc.stderr)
                self.assertIn("brenvod-trace not found", proc.stderr)


class ThroughTheDaemon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        helpers.require_simulator(SIM, DAEMON)

    def test_narrow_swipes_are_missed_and_mid_widths_recognised(self):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            proc = run_tool("brenvod-sweep", "gesture", "--runner", "sim", "--grid", "width=3,8",
                            "--grid", "amp=40,80", "--grid", "lag=2", "--grid", "noise=0.7",
                            "--seeds", "1", "-o", out)
            with open(os.path.join(out, "runs.csv")) as f:
                rows = list(csv.DictReader(f))
            self.assertEqual(len(rows), 4)
            by_width = {}
            for r in rows:
                self.assertEqual(r["complete"], "1")
                by_width.setdefault(float(r["width"]), []).append(r)
            for r in by_width[8.0]:
                self.assertEqual((r["up_as_up"], r["down_as_down"]), ("2", "2"), r)
            # Width 3 is too short for the detector: most swipes report nothing.
            missed = sum(int(r["up_as_nothing"]) + int(r["down_as_nothing"]) for r in by_width[3.0])
            self.assertGreaterEqual(missed, 4)
            pngs = [n for n in os.listdir(out) if n.endswith(".png")]
            self.assertIn("gesture_up_recognised_by_width_amp.png", pngs)
            with open(os.path.join(out, "envelope.txt")) as f:
                env = f.read()
            self.assertIn("amp 80: up and down both >= 95 % at widths 8\n", env)
            self.assertIn("4 gesture runs", proc.stdout)


if __name__ == "__main__":
    helpers.main()
