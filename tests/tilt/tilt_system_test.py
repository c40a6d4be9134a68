#!/usr/bin/python3
"""Tilt mode end to end: build/brenvod -tilt in the simulated device.

Usage: tilt_system_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when the simulated device can't run on this machine.
"""
import json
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
DRIVER = "/sys/class/input/event2/device/driver/"
NO_GAIN_FILE = "open raw data fd(/data/misc/tilt_para) failed, err=-1"
ZERO_RECORD = b"0 0 0\n" + bytes(14)


def record_text(raw):
    """The text of a 20-byte result record, or None for a partial read."""
    if len(raw) != 20 or b"\0" not in raw:
        return None
    return raw.split(b"\0", 1)[0].decode()


class TiltSim(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-tilt-")
        self.out = os.path.join(self.tmp, "out")
        self.misc = os.path.join(self.out, "data", "misc")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *opts, clog=False):
        cmd = [SIM, "-o", self.out, "--timeout", "30"] + list(opts) + ["--", DAEMON, "-tilt"]
        if clog:
            cmd.append("-clog")
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def finish(self, proc):
        output = proc.communicate(timeout=60)[0].decode()
        self.assertEqual(proc.returncode, 0, output)

    def result_file(self):
        try:
            with open(os.path.join(self.misc, "tilt_res"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def watch_results(self, proc):
        """Distinct successive records of the result file while the daemon runs."""
        seen = []
        while proc.poll() is None:
            raw = self.result_file()
            text = record_text(raw) if raw is not None else None
            if text is not None and (not seen or seen[-1] != text):
                seen.append(text)
            time.sleep(0.002)
        return seen

    def stdout(self):
        with open(os.path.join(self.out, "stdout")) as f:
            return f.read().splitlines()

    def send_writes(self):
        with open(os.path.join(self.out, "transcript.jsonl")) as f:
            events = [json.loads(line) for line in f]
        return [bytes.fromhex(e["hex"]) for e in events
                if e["op"] == "write" and e["path"] == DRIVER + "send"]

    def test_result_file_follows_the_channel_balance(self):
        proc = self.start("--scenario", "tilt_balance")
        seen = self.watch_results(proc)
        self.finish(proc)
        steady = ["10 40 1930\n", "40 10 -1930\n", "-10 -40 1930\n"]
        phases = [s for s in seen if s in steady]
        self.assertEqual([p for i, p in enumerate(phases) if i == 0 or phases[i - 1] != p],
                         steady, seen)
        self.assertEqual(self.result_file(), ZERO_RECORD)

    def test_gain_written_while_running_is_used_from_the_next_sample(self):
        proc = self.start("--constant", "--no-stop", "--duration", "2.5", clog=True)
        while self.result_file() is None and proc.poll() is None:
            time.sleep(0.01)
        time.sleep(0.3)
        # Written aside and renamed, so the daemon never reads a half file.
        part = os.path.join(self.misc, ".tilt_para.part")
        with open(part, "w") as f:
            f.write("3000\n")
        os.rename(part, os.path.join(self.misc, "tilt_para"))
        self.finish(proc)

        # Per sample: whether the gain file was missing, then the CSV line.
        samples, missing = [], False
        for line in self.stdout():
            if line == NO_GAIN_FILE:
                missing = True
            elif line.count(",") == 3:
                samples.append((missing, line))
                missing = False
        first = next(i for i, (miss, _) in enumerate(samples) if not miss)
        self.assertGreater(first, 0)
        self.assertFalse(any(miss for miss, _ in samples[first:]))
        self.assertTrue(all(line.endswith(",    10,    10,   0.000") for _, line in samples[:first]))
        # Gain 3: x = (30 - 10) / 40 = 0.5; the mean of 12 climbs by one
        # twelfth of 3 asin(0.5) per sample, from the first sample that read it.
        ramp = ["%8.3f" % (k * 1.5707963267948968 / 12) for k in range(1, 13)]
        self.assertEqual([line[-8:] for _, line in samples[first:first + 12]], ramp)
        self.assertTrue(all(line.endswith(",    10,    10,   1.571") for _, line in samples[first + 12:]))
        lines = self.stdout()
        self.assertEqual(lines[-1], "brenvod: exit with sensor disabled")

    def test_exit_restores_registers_and_leaves_zero_record(self):
        proc = self.start("--scenario", "tilt_balance", "--reg", "0=7", "--reg", "1=1b")
        self.finish(proc)
        self.assertEqual(self.send_writes(), [b"1 34\0", b"0 1\n\0", b"0 7\n\0", b"1 1b\0"])
        self.assertEqual(self.result_file(), ZERO_RECORD)


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
