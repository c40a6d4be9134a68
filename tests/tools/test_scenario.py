#!/usr/bin/python3
"""The scenario generator: reproducible, and its traces do what they claim."""

import json
import os
import tempfile
import unittest

import numpy as np

from helpers import SOURCE, read_bytes, read_trace, run_tool
from brenvod_tools import scenario

SCENARIOS = os.path.join(SOURCE, "scenarios")


class Reproducible(unittest.TestCase):
    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        with tempfile.TemporaryDirectory() as d:
            for mode, extra in (("gesture", ["--dropouts", "3"]), ("pulse", ["--seconds", "3"]),
                                ("tilt", ["--samples", "300"])):
                paths = [os.path.join(d, "%s%d" % (mode, i)) for i in range(3)]
                for path, seed in zip(paths, (7, 7, 8)):
                    run_tool("brenvod-scenario", mode, "--seed", seed, "-o", path, *extra)
                data = [read_bytes(p) for p in paths]
                self.assertEqual(data[0], data[1], mode)
                self.assertNotEqual(data[0], data[2], mode)
                head = data[0].decode().splitlines()[0]
                self.assertIn("brenvod-scenario %s --seed 7" % mode, head)
                # Every sample line is a triple the simulated driver accepts.
                for s in read_trace(paths[0]):
                    self.assertEqual(len(s), 3)
                    self.assertTrue(all(-99999 <= x <= 99999 for x in s))

    def test_bad_event_is_refused(self):
        proc = run_tool("brenvod-scenario", "gesture", "--event", "sideways", check=False)
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("unknown event kind", proc.stderr)
        with self.assertRaises(ValueError):
            scenario.parse_event("up:lag=5")


class Truth(unittest.TestCase):
    def generate(self, d, *args):
        path = os.path.join(d, "x.trace")
        run_tool("brenvod-scenario", *args, "-o", path)
        with open(scenario.truth_path(path)) as f:
            return path, json.load(f)

    def test_gesture_events_and_no_readings_name_the_trace_samples(self):
        with tempfile.TemporaryDirectory() as d:
            path, truth = self.generate(d, "gesture", "--seed", "4", "--noise", "0",
                                        "--dropouts", "3", "--event", "up:gap=40",
                                        "--event", "hover:length=30")
            samples = read_trace(path)
        self.assertEqual(truth["samples"], len(samples))
        for k in truth["no_reading"]:
            self.assertEqual(samples[k - 1][:2], (65535, 65535))
        self.assertEqual(len(truth["no_reading"]), 3)
        for ev in truth["events"]:
            inside = [s for s in samples[ev["first"] - 1:ev["last"]] if s[0] != 65535]
            before = [s for s in samples[ev["first"] - 6:ev["first"] - 1] if s[0] != 65535]
            # Resting before the first sample, raised within, back at the last.
            self.assertTrue(all(s[0] == 200 for s in before), ev)
            self.assertGreater(max(s[0] for s in inside), 230, ev)
            self.assertEqual(inside[-1][0], 200, ev)
        self.assertEqual([e["kind"] for e in truth["events"]], ["up", "hover"])
        self.assertEqual(truth["events"][0]["params"]["gap"], 40)

    def test_pulse_rate_and_tilt_gain_over_time(self):
        with tempfile.TemporaryDirectory() as d:
            _, truth = self.generate(d, "pulse", "--seconds", "4", "--bpm", "60", "--bpm-end", "90")
            self.assertEqual(truth["bpm"], [[1, 60.0], [truth["samples"], 90.0]])
            self.assertTrue(all(1 <= b <= truth["samples"] for b in truth["beats"]))
            path, truth = self.generate(d, "tilt", "--samples", "300", "--gains",
                                        "1:1000,100:1500,200:-")
            with open(path) as f:
                lines = f.read().splitlines()
        self.assertEqual(truth["gain"], [[1, 1000], [100, 1500], [200, None]])
        # The directive stands just before the sample it changes.
        body = [l for l in lines if not l.startswith("#")]
        self.assertEqual(body[0], 'file tilt_para "1000\\n"')
        i = body.index('file tilt_para "1500\\n"')
        self.assertEqual(len([l for l in body[:i] if "," in l]), 99)
        self.assertEqual(len([l for l in body if "," in l]), 300)
        self.assertIn("rmfile tilt_para", body)

    def test_shipped_scenarios_carry_the_truth_of_their_command(self):
        with tempfile.TemporaryDirectory() as d:
            for name in sorted(os.listdir(SCENARIOS)):
                if not name.endswith(".truth.json"):
                    continue
                trace = os.path.join(SCENARIOS, name.replace(".truth.json", ".trace"))
                with open(trace) as f:
                    command = f.readline()[2:].split()
                out = os.path.join(d, "again.trace")
                run_tool(command[0], *command[1:], "-o", out)
                self.assertEqual(read_bytes(out), read_bytes(trace), name)
                self.assertEqual(read_bytes(scenario.truth_path(out)),
                                 read_bytes(os.path.join(SCENARIOS, name)), name)

    def test_impossible_values_and_unwritable_paths_get_one_clear_line(self):
        cases = [(["pulse", "--bpm", "300"], "not a pulse rate"),
                 (["pulse", "--bpm-end", "10"], "not a pulse rate"),
                 (["tilt", "--balance", "0:0,100:1.5"], "beyond -1..1"),
                 (["tilt", "--gains", "0:1000"], "SAMPLE:MILLI"),
                 (["tilt", "--samples", "100", "--gains", "200:1000"], "beyond the trace"),
                 (["gesture", "--event", "up:width=0"], "width must be above 0"),
                 (["gesture", "-o", "/nonexistent/dir/x.trace"], "cannot write /nonexistent"),
                 (["gesture", "-o", "/tmp", "--truth", "/tmp/t.json"], "cannot write /tmp")]
        for args, text in cases:
            proc = run_tool("brenvod-scenario", *args, check=False)
            self.assertNotEqual(proc.returncode, 0, args)
            self.assertIn(text, proc.stderr, args)
            self.assertNotIn("Traceback", proc.stderr, args)


class GestureTraces(unittest.TestCase):
    def make(self, *events, **kw):
        rng = np.random.default_rng(3)
        v0, v1, v2, marks = scenario.gesture_trace(rng, [scenario.parse_event(e) for e in events],
                                                   **kw)
        return np.array(v0), 3 * np.array(v1), marks

    def test_rest_is_quiet_and_swipes_rise_return_and_lead(self):
        ch0, ch1, marks = self.make("up", "down:lag=3,width=12,amp=40")
        rest = np.ones(len(ch0), bool)
        for kind, a, b in marks:
            rest[a:b + 1] = False
            # Starts with both channels at least 2 up while one is past the
            # quiet margin, and is quiet again within 28 samples.
            both = (ch0[a:b] - 200 > 2) & (ch1[a:b] - 210 > 2)
            self.assertTrue(both.any(), kind)
            self.assertLessEqual(b - a, 27, kind)
            rise0 = a + np.argmax(ch0[a:b + 1] - 200 > 5)
            rise1 = a + np.argmax(ch1[a:b + 1] - 210 > 5)
            self.assertLess(rise0, rise1) if kind == "up" else self.assertGreater(rise0, rise1)
        # The detector's quiet band is 5 above its base; the rest keeps to it.
        self.assertLessEqual(np.abs(ch0[rest] - 200).max(), 5)
        self.assertLessEqual(np.abs(ch1[rest] - 210).max(), 5)

    def test_hover_holds_long_and_dropouts_are_no_readings(self):
        ch0, ch1, marks = self.make("hover:length=50", dropouts=4)
        self.assertEqual(int(np.sum((ch0 == 65535) & (ch1 == 3 * 65535))), 4)
        kind, a, b = marks[0]
        raised = (ch0[a:b + 1] > 250) & (ch0[a:b + 1] != 65535)
        self.assertGreater(raised.sum(), 28)


class PulseTraces(unittest.TestCase):
    def test_period_matches_rate_and_conditioned_range_is_used(self):
        for bpm in (48, 72, 150):
            v0, v1, _, beats = scenario.pulse_trace(np.random.default_rng(1), bpm=bpm,
                                                    seconds=12, jitter=0.0)
            x = (v0 + v1).astype(float)
            x -= np.convolve(x, np.ones(41) / 41, mode="same")
            x = x[30:-30]
            ac = np.correlate(x, x, mode="full")[len(x) - 1:]
            lo = int(scenario.PULSE_RATE_HZ * 60 / 220)
            period = lo + int(np.argmax(ac[lo:int(scenario.PULSE_RATE_HZ * 60 / 35)]))
            expected = scenario.PULSE_RATE_HZ * 60 / bpm
            self.assertAlmostEqual(period / expected, 1.0, delta=0.03, msg=bpm)
            self.assertAlmostEqual(np.mean(np.diff(beats)) / expected, 1.0, delta=0.02)
            d = scenario.condition_pulse(v0 + v1)[100:]
            self.assertGreater(d.max(), 50)
            self.assertLess(np.mean(np.abs(d) >= 100), 0.01)

    def test_not_a_pure_sine(self):
        phase = np.linspace(0, 1, 200, endpoint=False)
        wave = scenario.ppg_shape(phase)
        # Systolic peak early in the beat, then a notch and a second, smaller wave.
        peaks = [i for i in range(1, 199) if wave[i - 1] < wave[i] >= wave[i + 1]]
        self.assertEqual(len(peaks), 2)
        self.assertLess(phase[peaks[0]], 0.25)
        self.assertLess(wave[peaks[1]], 0.6 * wave[peaks[0]])


class TiltTraces(unittest.TestCase):
    def test_deltas_cover_both_balances_and_go_negative(self):
        v0, v1, _ = scenario.tilt_trace(np.random.default_rng(2))
        d0 = v0 - (v0[0] - 10)
        d1 = v1 - (v1[0] - 10)
        self.assertTrue((d0 < 0).any())
        ratio = (d1 - d0) / np.maximum(d0 + d1, 1)
        self.assertGreater(ratio.max(), 0.4)
        self.assertLess(ratio.min(), -0.4)
        self.assertTrue(((v0 >= 0) & (v1 >= 0)).all())


if __name__ == "__main__":
    unittest.main()
