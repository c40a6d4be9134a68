#!/usr/bin/env python3
"""The soak's own pieces: the CSV line counter over a file that grows in
arbitrary chunks, and the generated traces (every sample counted, the tilt
gain file really changed, read by the trace runner as the daemon reads it).
A short soak of each mode runs in scripts/test.sh."""
import argparse
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import soak_run  # noqa: E402

BUILD = None


class CsvCounterTest(unittest.TestCase):
    def test_lines_split_across_writes_count_once(self):
        # Buffered output reaches the file in blocks that cut lines anywhere;
        # the daemon's messages between CSV lines don't count.
        lines = [b"000000,   10,   10,   0.050\n", b"open raw data fd(/data/misc/tilt_para) failed, err=-1\n",
                 b"000083,   11,    9,   0.061\n", b"Orvalent brenvod v1.3.0\n", b"123456,1\n"]
        data = b"".join(lines * 50)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "stdout")
            counter = soak_run.CsvCounter(path)
            self.assertEqual(counter.update(), 0)  # not there yet
            with open(path, "wb") as f:
                for start in range(0, len(data), 7):
                    f.write(data[start:start + 7])
                    f.flush()
                    counter.update()
            self.assertEqual(counter.update(), 150)


class TraceTest(unittest.TestCase):
    def trace(self, mode, samples):
        tmp = tempfile.mkdtemp()
        path = os.path.join(tmp, mode + ".trace")
        soak_run.write_trace(mode, samples, path)
        with open(path) as f:
            return path, f.read().splitlines()

    def test_every_mode_gets_its_samples_in_the_drivers_range(self):
        for mode in soak_run.MODES:
            _, lines = self.trace(mode, 3000)
            samples = [l for l in lines if l[:1].isdigit()]
            self.assertEqual(len(samples), 3000, mode)
            for line in samples:
                self.assertTrue(all(-9999 <= int(v) <= 99999 for v in line.split(",")), line)

    def test_tilt_gain_file_changes_every_few_hundred_samples(self):
        _, lines = self.trace("tilt", 5000)
        gaps, since, seen = [], 0, set()
        for line in lines:
            if line.startswith(("file ", "rmfile ")):
                gaps.append(since)
                since = 0
                seen.add(line)
            elif line[:1].isdigit():
                since += 1
        self.assertEqual(seen, set(soak_run.TILT_GAINS))
        self.assertTrue(all(200 <= g <= 400 for g in gaps[1:]), gaps)

    def test_runner_reads_the_tilt_trace_and_its_gains(self):
        path, _ = self.trace("tilt", 2000)
        failures = []
        lines = soak_run.runner_lines("tilt", path, failures)
        self.assertEqual(failures, [])
        self.assertGreaterEqual(len(lines), 2000)
        # The directives reach the gain: without them (gain 1.0 throughout)
        # the tilt values differ.
        without = os.path.join(os.path.dirname(path), "plain.trace")
        with open(path) as src, open(without, "w") as dst:
            dst.writelines(l for l in src if not l.startswith(("file ", "rmfile ")))
        self.assertNotEqual(soak_run.runner_lines("tilt", without, failures), lines)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    BUILD = soak_run.BUILD = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0]] + rest)
