#!/usr/bin/python3
"""brenvod-capture against a stand-in adb that plays a phone on the simulated
device: the service is stopped through its property and brought back, the
capture instance never competes with it, stops in order (registers restored)
and leaves a folder that brenvod-replay takes as it is."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import helpers
from helpers import HERE, SOURCE, run_tool
from brenvod_tools import capture

BUILD = os.environ.get("BRENVOD_BUILD_DIR", os.path.join(SOURCE, "build"))
SIM = os.path.join(BUILD, "brenvod-sim")
DAEMON = os.path.join(BUILD, "brenvod")
SCENARIOS = os.path.join(SOURCE, "scenarios")
GESTURE = "persist.service.orv.gesture"


class Helpers(unittest.TestCase):
    def test_properties_gain_and_restore_order(self):
        props = capture.parse_props("[a.b]: [1]\r\n[persist.x]: []\nnoise\n[c]: [x y]\n")
        self.assertEqual(props, {"a.b": "1", "persist.x": "", "c": "x y"})
        self.assertEqual([capture.runs(v) for v in ("1", "capture", "0", "00", "")],
                         [True, True, False, False, False])
        saved = {"g": "1", "p": "0", "t": ""}
        # Only what the capture changed goes back, and "1" (init starts a service) last.
        self.assertEqual(capture.restore_order(saved, {"g", "t"}), [("t", ""), ("g", "1")])
        self.assertEqual([capture.gain_of(t) for t in ("1500\n", " 800", "x", "")],
                         [1500, 800, None, None])


class OnTheSimulatedPhone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (os.access(SIM, os.X_OK) and os.access(DAEMON, os.X_OK)):
            raise unittest.SkipTest("simulator or daemon not built")
        if subprocess.run([SIM, "--check"], capture_output=True).returncode != 0:
            raise unittest.SkipTest("the simulator cannot run here")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.dir.name, "phone")
        os.makedirs(os.path.join(self.state, "misc"))
        self.env = dict(os.environ, FAKE_ADB_STATE=self.state, FAKE_ADB_BUILD=BUILD,
                        PATH=os.path.join(HERE, "fake_adb") + os.pathsep + os.environ["PATH"])

    def tearDown(self):
        self.dir.cleanup()

    def adb(self, *args):
        return subprocess.run(["adb"] + list(args), env=self.env, capture_output=True,
                              text=True, check=True).stdout

    def tool(self, name, *args, trace):
        env = dict(self.env, FAKE_ADB_TRACE=os.path.join(SCENARIOS, trace))
        return subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", name)]
                              + list(args), env=env, capture_output=True, text=True)

    def props(self):
        props = capture.parse_props(self.adb("shell", "getprop"))
        return {k: v for k, v in props.items() if v}

    def init_log(self):
        with open(os.path.join(self.state, "init.log")) as f:
            return f.read().splitlines()

    def register_writes(self):
        with open(os.path.join(self.state, "sim-out", "transcript.jsonl")) as f:
            events = [json.loads(line) for line in f]
        return [e["effect"] for e in events
                if e.get("attr") == "send" and e.get("op") == "write"]

    def test_tilt_capture_with_the_gesture_service_running(self):
        self.adb("shell", "setprop", GESTURE, "1")          # the service runs, as after boot
        with open(os.path.join(self.state, "misc", "tilt_para"), "w") as f:
            f.write("1500\n")
        before = self.props()
        out = os.path.join(self.dir.name, "cap")
        proc = self.tool("brenvod-capture", "--mode", "tilt", "--seconds", "1.5", out,
                         trace="tilt_sweep.trace")
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        log = self.init_log()
        self.assertFalse([l for l in log if l.startswith("COMPETING")], log)
        # Stopped by its property before the capture, started by init after it.
        stopped = log.index("brenvod_gesture: exit with sensor disabled (%s='0')" % GESTURE)
        ran = log.index("exec-out: /vendor/bin/brenvod -clog -tilt")
        restarted = len(log) - 1 - log[::-1].index("init: start brenvod_gesture (%s=1)" % GESTURE)
        self.assertLess(stopped, ran)
        self.assertGreater(restarted, ran)
        # Android cannot delete a property: one that was unset comes back empty,
        # which the daemon reads the same way.
        self.assertEqual(self.props(), before)
        # The capture instance ended in order: registers set, then put back.
        self.assertEqual(self.register_writes()[-2:], ["reg 0 = 0x3", "reg 1 = 0x22"])
        with open(os.path.join(out, "capture.json")) as f:
            record = json.load(f)
        self.assertEqual((record["mode"], record["tilt_gain"], record["orderly_exit"]),
                         ("tilt", 1500, True))
        self.assertGreater(record["lines"], 50)
        for name in ("clog.log", "tilt_para", "tilt_res", "properties-before.txt",
                     "properties-after.txt"):
            self.assertTrue(os.path.isfile(os.path.join(out, name)), name)
        with open(os.path.join(out, "properties-after.txt")) as f:
            self.assertIn("[persist.service.orv.tilt]: [0]", f.read())

        # The folder replays as it is, gain included.
        proc = run_tool("brenvod-replay", out, "--daemon", DAEMON, "--sim", SIM, "--out",
                        os.path.join(self.dir.name, "replay"), check=False)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertIn("tilt gain 1500", proc.stdout)
        self.assertIn("replay matches", proc.stdout)

    def test_pulse_capture_leaves_the_gesture_hand_over_alone(self):
        self.adb("shell", "setprop", GESTURE, "1")
        out = os.path.join(self.dir.name, "cap")
        proc = self.tool("brenvod-capture", "--mode", "pulse", "--seconds", "1", out,
                         trace="pulse_72_to_96.trace")
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        with open(os.path.join(out, "clog.log")) as f:
            text = f.read()
        # The gesture daemon was already stopped: the pulse daemon neither
        # stops it nor restarts it; the capture puts the property back.
        self.assertNotIn("brenvod for gesture is running", text)
        self.assertNotIn("Restart brenvod for gesture", text)
        self.assertEqual(self.adb("shell", "getprop", GESTURE).strip(), "1")
        self.assertTrue(os.path.isfile(os.path.join(out, "pulse_res")))

    def test_a_failing_device_still_gets_its_properties_back(self):
        self.adb("shell", "setprop", GESTURE, "1")
        out = os.path.join(self.dir.name, "cap")
        proc = self.tool("brenvod-capture", "--mode", "gesture", "--seconds", "1", out,
                         trace="no-such.trace")
        self.assertNotEqual(proc.returncode, 0)
        self.assertNotIn("Traceback", proc.stderr)
        self.assertEqual(self.adb("shell", "getprop", GESTURE).strip(), "1")
        with open(os.path.join(out, "capture.json")) as f:
            self.assertNotEqual(json.load(f)["status"], 0)


if __name__ == "__main__":
    helpers.main()
