#!/usr/bin/python3
"""Gesture mode end to end: build/brenvod in the simulated device, fed the
traces scenarios/gesture_*.trace.

Usage: gesture_system_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when the simulated device can't run on this machine.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import simtest  # noqa: E402

SIM = None
DAEMON = None
DRIVER = "/sys/class/input/event2/device/driver/"
EXIT_LINE = "brenvod: exit with sensor disabled"


def code_record(code):
    """The 10 bytes the daemon writes to code for a gesture: text, NUL, filler."""
    text = b"%x\n" % code
    return text + bytes(10 - len(text))


def first_sample(scenario):
    path = os.path.join(os.path.dirname(__file__), "..", "..", "scenarios", scenario + ".trace")
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                return [int(v) for v in line.split(",")]
    raise ValueError("no sample in " + path)


class GestureSim(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-gesture-")
        self.out = os.path.join(self.tmp, "out")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_daemon(self, scenario, *opts, clog=True):
        cmd = [SIM, "-o", self.out, "--timeout", "30", "--scenario", scenario] + list(opts)
        cmd += ["--", DAEMON] + (["-clog"] if clog else [])
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())

    def stdout(self):
        with open(os.path.join(self.out, "stdout")) as f:
            return f.read().splitlines()

    def csv_lines(self):
        return [line.split(",") for line in self.stdout() if line.count(",") == 9]

    def writes(self, attribute):
        with open(os.path.join(self.out, "transcript.jsonl")) as f:
            events = [json.loads(line) for line in f]
        return [bytes.fromhex(e["hex"]) for e in events
                if e["op"] == "write" and e["path"] == DRIVER + attribute]

    def test_swipes_are_written_as_codes_and_labelled(self):
        self.run_daemon("gesture_swipes", "--reg", "1=1b")
        self.assertEqual(self.writes("code"), [code_record(c) for c in (1, 2, 1, 2)])
        labelled = [(int(f[4]), f[9]) for f in self.csv_lines() if f[9]]
        self.assertEqual(labelled, [(1, "AAAA"), (2, "VVVV"), (1, "AAAA"), (2, "VVVV")])
        # Channel 0 leads on the way up, channel 1 on the way down.
        lags = [int(f[7]) for f in self.csv_lines() if f[9]]
        self.assertTrue(lags[0] > 132 and lags[1] < 132, lags)
        self.assertTrue(all(int(f[5]) >= 1000 for f in self.csv_lines() if f[9]))
        # No line for the samples without a reading.
        self.assertFalse(any(f[1].strip() == "65535" and f[2].strip() == "65535"
                             for f in self.csv_lines()))
        # Register 1: gesture setting for the run, the old value at exit.
        self.assertEqual(self.writes("send"), [b"1 31\0", b"1 1b\0"])
        self.assertEqual(self.stdout()[-1], EXIT_LINE)

    def test_first_line_before_any_movement(self):
        self.run_daemon("gesture_swipes")
        first = self.csv_lines()[0]
        v0, v1, v2 = first_sample("gesture_swipes")
        self.assertEqual(",".join(first[1:]),
                         "%5d,%5d,%5d,    0,    0,    0,   132,   132," % (v0, v1, v2))

    def test_held_hand_is_hover_never_written(self):
        self.run_daemon("gesture_hold")
        labelled = [(int(f[4]), f[9]) for f in self.csv_lines() if f[9]]
        self.assertEqual(labelled, [(4, "hhhh")])
        self.assertEqual(self.writes("code"), [])
        self.assertEqual(self.writes("send"), [b"1 31\0", b"1 22\0"])

    def test_without_clog_codes_still_reach_the_driver(self):
        self.run_daemon("gesture_swipes", clog=False)
        self.assertEqual(self.csv_lines(), [])
        self.assertEqual(self.writes("code"), [code_record(c) for c in (1, 2, 1, 2)])


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
