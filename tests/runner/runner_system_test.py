#!/usr/bin/python3
"""build/brenvod-trace against the real daemon: on every shipped scenario in
its mode, and on traces with malformed answers and gain files, the runner's
CSV lines equal those of `brenvod -clog` in the simulated device (lockstep),
elapsed field aside, and its messages equal the daemon's per-sample messages.

Usage: runner_system_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when the simulated device can't run on this machine.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import simtest  # noqa: E402

BUILD = None
SIM = None
DAEMON = None
REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CSV_LINE = re.compile(r"^\d{6},")
# Messages the daemon prints per sample (the rest belong to start-up and exit).
SAMPLE_MESSAGE = re.compile(r"^(driver_get_sensor_data: |driver_get_tilt_data: |open raw data fd\()")


def mode_of(trace):
    name = os.path.basename(trace)
    for prefix, option in (("pulse_", ["-pulse"]), ("tilt_", ["-tilt"])):
        if name.startswith(prefix):
            return option
    return []


def without_elapsed(lines):
    return [line.split(",", 1)[1] for line in lines]


class SameAsDaemon(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-trace-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def daemon(self, trace, mode, *sim_options):
        """(CSV lines, per-sample messages) of the daemon in the simulated device."""
        out = os.path.join(self.tmp, "sim")
        shutil.rmtree(out, ignore_errors=True)
        cmd = [SIM, "-o", out, "--timeout", "90", "--trace", trace] + list(sim_options)
        run = subprocess.run(cmd + ["--", DAEMON, "-clog"] + mode, capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        with open(os.path.join(out, "stdout"), encoding="latin-1") as f:
            lines = f.read().splitlines()
        return ([l for l in lines if CSV_LINE.match(l)],
                [l for l in lines if SAMPLE_MESSAGE.match(l)])

    def runner(self, trace, mode, *options):
        run = subprocess.run([os.path.join(BUILD, "brenvod-trace")] + mode + list(options) + [trace],
                             capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        lines = run.stdout.decode("latin-1").splitlines()
        for line in lines:
            self.assertRegex(line, r"^000000,")
        return lines, run.stderr.decode("latin-1").splitlines()

    def assert_same(self, trace, mode, sim_options=(), runner_options=()):
        csv, messages = self.daemon(trace, mode, *sim_options)
        ours, our_messages = self.runner(trace, mode, *runner_options)
        self.assertGreater(len(csv), 0)
        self.assertEqual(without_elapsed(ours), without_elapsed(csv), trace)
        self.assertEqual(our_messages, messages, trace)

    def write(self, name, lines):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        return path

    def test_every_shipped_scenario_in_its_mode(self):
        traces = sorted(glob.glob(os.path.join(REPO, "scenarios", "*.trace")))
        self.assertGreater(len(traces), 0)
        for trace in traces:
            with self.subTest(trace=os.path.basename(trace)):
                self.assert_same(trace, mode_of(trace))

    def test_tilt_with_a_seeded_gain_file(self):
        # A good gain; bad texts keep the start-up gain with the daemon's
        # message on every sample; only the first 15 bytes are read.
        trace = os.path.join(REPO, "scenarios", "tilt_balance.trace")
        for text in ("1500", "x2\\n", "", "000000000000002500"):
            with self.subTest(gain_file=text):
                self.assert_same(trace, ["-tilt"], ["--file", "tilt_para=" + text],
                                 ["--gains", "1:" + text])

    def test_malformed_answers_failed_reads_and_no_readings(self):
        # Every length from one sample on, so the run-on after the last
        # entry up to the next run check is seen at every offset.
        body = ['raw "  120,   85\\n"', "fail EIO", 'raw ""', 'raw "junk"', "65535,65535,7",
                'raw "  130,   90,    7,  999999999\\n"', 'raw "   120,    85,          7\\n"',
                'raw "  1\\x0020,   85,    7\\n"',
                "-99999,99999,0", "200,70,120", "fail EAGAIN", 'raw "   77"', "121,84,7",
                # Lines seen before: the runner parses each text once.
                "fail EIO", "200,70,120", 'raw "junk"']
        runs = [(count, []) for count in range(1, len(body) + 1)]
        runs += [(len(body), ["-pulse"]), (len(body), ["-tilt"])]
        for count, mode in runs:
            with self.subTest(samples=count, mode=mode):
                self.assert_same(self.write("short.trace", ["# crafted"] + body[:count]), mode)


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
