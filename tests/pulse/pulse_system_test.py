#!/usr/bin/python3
"""Pulse mode end to end: build/brenvod -pulse in the simulated device, fed
synthetic finger-pulse traces (tools/brenvod-scenario pulse) one sample per
loop cycle.

Usage: pulse_system_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when the simulated device can't run on this machine.
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import simtest  # noqa: E402

SIM = None
DAEMON = None
HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "brenvod-scenario")
DRIVER = "/sys/class/input/event2/device/driver/"
GESTURE = "persist.service.orv.gesture"
EXIT_LINE = "brenvod: exit with sensor disabled"
RATE_CONSTANT = 5034.174757281553  # a lag of L samples is this / L per minute
WARM_UP = 600  # samples: a full window with its lags, then a few estimates


def field_range(bpm):
    """Rate field (rate x 100) the lag grid allows: a lag one sample either
    side of the true period, truncated as the daemon truncates."""
    period = RATE_CONSTANT / bpm
    return (100 * int(RATE_CONSTANT / (math.ceil(period) + 1)),
            100 * int(RATE_CONSTANT / (math.floor(period) - 1)))


def trace_sums(path):
    """The pulse values a trace delivers: v0 + v1 of each sample."""
    with open(path) as f:
        samples = [l.split(",") for l in f if l.strip() and not l.startswith("#")]
    return {int(v[0]) + int(v[1]) for v in samples}


class PulseSim(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-pulse-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def trace(self, bpm, seconds):
        path = os.path.join(self.tmp, "pulse%g.trace" % bpm)
        subprocess.run(["/usr/bin/python3", GENERATOR, "pulse", "--bpm", str(bpm), "--seconds",
                        str(seconds), "--seed", str(int(bpm)), "-o", path], check=True)
        return path

    def sim_command(self, out, trace, *opts):
        return [SIM, "-o", out, "--timeout", "60", "--trace", trace] + list(opts) + \
            ["--", DAEMON, "-pulse", "-clog"]

    def run_sim(self, name, trace, *opts):
        out = os.path.join(self.tmp, name)
        proc = subprocess.run(self.sim_command(out, trace, *opts), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=90)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode())
        return out

    @staticmethod
    def lines(out):
        with open(os.path.join(out, "stdout")) as f:
            return f.read().splitlines()

    @staticmethod
    def csv(out):
        """(raw value, rate, conditioned value) of each sample's CSV line."""
        rows = [l.split(",") for l in PulseSim.lines(out) if l.count(",") == 3]
        return [(int(r[1]), float(r[2]), int(r[3])) for r in rows]

    @staticmethod
    def result_record(out):
        with open(os.path.join(out, "data", "misc", "pulse_res"), "rb") as f:
            return f.read()

    def test_rate_follows_the_pulse_from_40_to_180_per_minute(self):
        for bpm in (40, 55, 72, 90, 120, 150, 180):
            with self.subTest(bpm=bpm):
                out = self.run_sim("r%d" % bpm, self.trace(bpm, 12), "--prop", GESTURE + "=0")
                rows = self.csv(out)
                self.assertGreater(len(rows), WARM_UP + 83)
                low, high = field_range(bpm)
                fields = {int(rate * 100) for _, rate, _ in rows[WARM_UP:]}
                self.assertTrue(all(low <= f <= high for f in fields), (bpm, fields))
                self.assertTrue(all(-100 <= y <= 100 for _, _, y in rows))
                # Shut-down leaves "no rate" behind, whatever the last rate was.
                record = self.result_record(out)
                self.assertEqual(len(record), 20)
                self.assertEqual(record[:11], b"0 -100 0 \n\0")

    def test_result_file_carries_the_rate_while_running(self):
        # The trace repeats (--no-stop); the file is read from outside while
        # the daemon runs, as other software on the device reads it.
        out = os.path.join(self.tmp, "live")
        trace = self.trace(72, 60)
        proc = subprocess.Popen(self.sim_command(out, trace, "--no-stop", "--duration", "2",
                                                 "--prop", GESTURE + "=0"),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        path = os.path.join(out, "data", "misc", "pulse_res")
        records = []
        deadline = time.time() + 30
        while proc.poll() is None and time.time() < deadline:
            try:
                with open(path, "rb") as f:
                    text = f.read().split(b"\0")[0]
                fields = text.split()
                if text.endswith(b" \n") and len(fields) == 3:
                    records.append(tuple(int(v) for v in fields))
            except (OSError, ValueError):
                pass
            time.sleep(0.005)
        proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        low, high = field_range(72)
        rates = [r for _, r, _ in records if r not in (0, -100)]
        self.assertGreater(len(rates), 10, records[:20])
        self.assertTrue(all(low <= r <= high for r in rates), sorted(set(rates)))
        # Field 1 is the sum of a trace sample's first two values; field 3
        # the conditioned value.
        sums = trace_sums(trace)
        running = [r for r in records if r[1] not in (0, -100)]
        self.assertTrue(all(x in sums and -100 <= y <= 100 for x, _, y in running),
                        running[:5])

    def test_registers_restored_in_order_and_gesture_daemon_handed_back(self):
        out = self.run_sim("regs", self.trace(72, 2), "--reg", "0=7", "--reg", "1=2a",
                           "--prop", GESTURE + "=1")
        with open(os.path.join(out, "transcript.jsonl")) as f:
            events = [json.loads(line) for line in f]
        sends = [bytes.fromhex(e["hex"]) for e in events
                 if e["op"] == "write" and e["path"] == DRIVER + "send"]
        self.assertEqual(sends, [b"1 35\0", b"0 1\n\0", b"0 7\n\0", b"1 2a\0"])
        lines = self.lines(out)
        self.assertEqual(lines[0], "brenvod for gesture is running, kill it")
        self.assertEqual(lines[-2:], [EXIT_LINE, "Restart brenvod for gesture "])
        with open(os.path.join(out, "properties.txt")) as f:
            props = dict(l.split("=", 1) for l in f.read().splitlines())
        self.assertEqual(props[GESTURE], "1")
        self.assertEqual(self.result_record(out)[:11], b"0 -100 0 \n\0")


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
