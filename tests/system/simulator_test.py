#!/usr/bin/python3
"""The simulator as a bench: --fast, the verdict and its exit status, safe
options, clean-up after a killed run, transcript levels, trace directives and
the daemon's property traffic in the transcript.

Usage: simulator_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when FUSE or bubblewrap can't be used on this machine.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import simtest  # noqa: E402

BUILD = None
SIM = None
DAEMON = None
HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "..", "..", "scenarios")
GENERATOR = os.path.join(HERE, "..", "..", "tools", "brenvod-scenario")
GESTURE = "persist.service.orv.gesture"
ENABLE = "/sys/class/input/event2/device/driver/enable"
NO_GAIN = "open raw data fd(/data/misc/tilt_para) failed, err=-1"


class Bench(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-simulator-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_sim(self, *args, name="out"):
        out = os.path.join(self.tmp, name)
        proc = subprocess.run([SIM, "-o", out, "--timeout", "60"] + list(args),
                              capture_output=True, text=True, timeout=120)
        return out, proc

    def file(self, out, name):
        with open(os.path.join(out, name), "rb") as f:
            return f.read().decode("latin-1")

    def summary(self, out):
        return json.loads(self.file(out, "summary.json"))

    def events(self, out):
        return [json.loads(l) for l in self.file(out, "transcript.jsonl").splitlines()]

    def write(self, name, text, mode=0o644):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path


class Fast(Bench):
    def csv_without_elapsed(self, out):
        return [l.split(",", 1)[1] for l in self.file(out, "stdout").splitlines()
                if len(l) > 7 and l[6] == "," and l[:6].isdigit()]

    def test_csv_lines_are_the_same_with_and_without_sleeps(self):
        pulse = os.path.join(self.tmp, "pulse.trace")
        subprocess.run(["/usr/bin/python3", GENERATOR, "pulse", "--bpm", "80", "--seconds", "8",
                        "-o", pulse], check=True)
        cases = [("gesture", os.path.join(SCENARIOS, "gesture_swipes.trace"), []),
                 ("pulse", pulse, ["-pulse"]),
                 ("tilt", os.path.join(SCENARIOS, "tilt_sweep.trace"), ["-tilt"])]
        for mode, trace, args in cases:
            with self.subTest(mode=mode):
                runs = {}
                for fast in (False, True):
                    out, proc = self.run_sim(*(["--fast"] if fast else []), "--trace", trace,
                                             "--file", "tilt_para=1500\\n", "--", DAEMON, "-clog", *args,
                                             name="%s-%s" % (mode, fast))
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(self.summary(out)["fast"], fast)
                    runs[fast] = self.csv_without_elapsed(out)
                self.assertGreater(len(runs[True]), 300)
                self.assertEqual(runs[True], runs[False])

    def test_sleeps_are_skipped_but_later_instances_still_wait_their_turn(self):
        out, proc = self.run_sim("--fast", "--constant", "--no-stop", "--duration", "2",
                                 "--instances", "2", "--delay", "1", "--expect-failure",
                                 "--", DAEMON, "-clog")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        s = self.summary(out)
        self.assertEqual([i["signal"] for i in s["instances"]], ["SIGHUP", None])
        self.assertGreater(s["instances"][0]["samples_read"], 0)
        # Paced, every other cycle would measure the mode's whole target of
        # 4665 us; with the sleeps gone the cycles take only their work.
        elapsed = sorted(int(l[:6]) for l in self.file(out, "stdout.2").splitlines()
                         if l[:6].isdigit() and l[6:7] == "," and int(l[:6]) > 0)
        self.assertGreater(len(elapsed), 100)
        self.assertLess(elapsed[len(elapsed) * 3 // 4], 4000, elapsed[-10:])


class Verdict(Bench):
    def fake_daemon(self, body):
        return self.write("daemon.sh", "#!/bin/sh\n" + body + "\n", 0o755)

    def test_each_bad_ending_fails_the_run_with_its_reason(self):
        cases = {
            "enabled": ("echo 1 > " + ENABLE, "the sensor was left enabled"),
            "signal": ("kill -SEGV $$", "instance 1 was ended by SIGSEGV"),
            "status": ("exit 4", "instance 1 exited with status 4"),
            "registers": ("echo 1 > %s/recv; printf '1 7' > %s/send" % ((os.path.dirname(ENABLE),) * 2),
                          "register 1 ended 0x7, began 0x22"),
        }
        for name, (body, reason) in cases.items():
            with self.subTest(name):
                out, proc = self.run_sim("--", self.fake_daemon(body), name=name)
                self.assertEqual(proc.returncode, 1, proc.stderr)
                self.assertEqual(proc.stderr.strip().splitlines()[-1], "brenvod-sim: run failed: " + reason)
                s = self.summary(out)
                self.assertEqual((s["result"], s["reason"], s["exit_status"]), ("failed", reason, 1))
                # Expected failures pass, with the reason still said.
                out, proc = self.run_sim("--expect-failure", "--", self.fake_daemon(body), name=name + "-x")
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn("failed as expected: " + reason, proc.stderr)

    def test_a_refusing_bwrap_is_reported_with_its_own_reason(self):
        os.mkdir(os.path.join(self.tmp, "bin"))
        self.write("bin/bwrap", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n"
                   "echo 'bwrap: Creating new namespace failed: Operation not permitted' >&2\nexit 1\n", 0o755)
        env = dict(os.environ, PATH=os.path.join(self.tmp, "bin") + ":" + os.environ["PATH"])
        proc = subprocess.run([SIM, "--check"], capture_output=True, text=True, env=env)
        self.assertEqual(proc.returncode, 77)
        self.assertIn("bwrap cannot create a sandbox", proc.stderr)
        self.assertTrue(proc.stderr.strip().endswith(
            "(bwrap: Creating new namespace failed: Operation not permitted)"), proc.stderr)

    def test_failed_start_up_is_no_success_and_a_clean_run_is_no_expected_failure(self):
        out, proc = self.run_sim("--layout", "none", "--", DAEMON)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("instance 1: start-up failed (daemon_init failed, exit)", proc.stderr)
        self.assertTrue(self.summary(out)["instances"][0]["init_failed"])
        out, proc = self.run_sim("--expect-failure", "--", DAEMON, name="clean")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("ended cleanly, but --expect-failure was given", proc.stderr)

    def test_summary_of_a_clean_gesture_run(self):
        out, proc = self.run_sim("--scenario", "gesture_swipes", "--show", "--", DAEMON, "-clog")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        s = self.summary(out)
        self.assertEqual(s["result"], "clean")
        self.assertEqual(s["registers"]["start"], {"0": "0x3", "1": "0x22"})
        self.assertEqual(s["registers"]["end"], s["registers"]["start"])
        self.assertEqual(s["registers"]["restored"], {"0": True, "1": True})
        self.assertFalse(s["sensor_enabled"])
        self.assertEqual(s["gesture_codes"]["counts"], {"1": 2, "2": 2})
        self.assertEqual([e["code"] for e in s["gesture_codes"]["events"]], [1, 2, 1, 2])
        inst = s["instances"][0]
        reads = [e for e in self.events(out) if e["op"] == "read" and e["path"].endswith("/code")]
        self.assertEqual(inst["samples_read"], len(reads))
        self.assertEqual(s["samples_read"], len(reads))
        self.assertEqual(inst["csv_lines"], len(reads) - 2)  # two samples without a reading
        self.assertEqual(s["property_changes"][-1]["name"], GESTURE)
        self.assertEqual((s["property_changes"][-1]["value"], s["property_changes"][-1]["by"]), ("0", "runner"))
        self.assertIn("result: clean", proc.stdout)
        self.assertIn("gesture codes written: 1 x2 2 x2", proc.stdout)


class Safety(Bench):
    def test_names_outside_their_folder_and_long_values_are_refused(self):
        victim = self.write("victim", "keep me\n")
        cases = [
            (["--file", "../../victim=gone"], "plain file name"),
            (["--unset-prop", "../../" + os.path.basename(self.tmp) + "/victim"], "bad property name"),
            (["--unset-prop", "../../../victim"], "bad property name"),
            (["--prop", "../victim=1"], "bad property name"),
            (["--run-prop", "x" * 200], "property value of 200 bytes is longer than the maximum of 91"),
            (["--prop", "a.b=" + "y" * 92], "longer than the maximum of 91"),
        ]
        for args, message in cases:
            with self.subTest(args=args[0]):
                out, proc = self.run_sim(*args, "--", DAEMON)
                self.assertEqual(proc.returncode, 2, proc.stderr)
                self.assertIn(message, proc.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "summary.json")))
                with open(victim) as f:
                    self.assertEqual(f.read(), "keep me\n")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["victim"])

    def test_a_seed_folder_with_a_link_is_refused(self):
        seed = os.path.join(self.tmp, "seed")
        os.mkdir(seed)
        self.write("seed/tilt_para", "1500\n")
        os.symlink("/etc/passwd", os.path.join(seed, "link"))
        out, proc = self.run_sim("--seed", seed, "--", DAEMON)
        self.assertEqual(proc.returncode, 2)
        self.assertIn("link is not a regular file or folder", proc.stderr)
        os.unlink(os.path.join(seed, "link"))
        out, proc = self.run_sim("--seed", seed, "--", DAEMON, "-tilt")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(self.file(out, "data/misc/tilt_para"), "1500\n")


def brenvod_mounts():
    with open("/proc/self/mountinfo") as f:
        return [l.split()[4] for l in f if " - fuse.brenvod-sim " in l]


class Cleanup(Bench):
    def kill_a_running_simulator(self):
        """Leaves the two mounts of a simulator killed mid-run behind."""
        out = os.path.join(self.tmp, "killed")
        proc = subprocess.Popen([SIM, "-o", out, "--constant", "--no-stop", "--", DAEMON],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        mine = []
        while time.time() < deadline and len(mine) < 2:
            mine = [m for m in brenvod_mounts() if m.startswith("/tmp/brenvod-sim-%d-" % proc.pid)]
            time.sleep(0.05)
        self.assertEqual(len(mine), 2)
        time.sleep(0.3)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        self.assertTrue(set(mine) <= set(brenvod_mounts()))  # left behind
        return mine

    def test_mounts_of_a_killed_simulator_are_removed(self):
        mine = self.kill_a_running_simulator()
        done = subprocess.run([SIM, "--cleanup"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        for m in mine:
            self.assertIn("unmounted " + m, done.stderr)
        self.assertFalse(set(mine) & set(brenvod_mounts()))
        self.assertFalse(os.path.exists(os.path.dirname(mine[0])))
        done = subprocess.run([SIM, "--cleanup"], capture_output=True, text=True)
        self.assertEqual(done.stderr.strip(), "brenvod-sim: no stale mounts")

    def test_a_run_beside_stale_mounts_works_and_removes_them(self):
        # Neither the environment check nor the sandbox may trip over a
        # killed simulator's mounts in /tmp.
        mine = self.kill_a_running_simulator()
        check = subprocess.run([SIM, "--check"], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        out, proc = self.run_sim("--scenario", "idle", "--", DAEMON)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        for m in mine:
            self.assertIn("unmounted " + m, proc.stderr)
        self.assertFalse(set(mine) & set(brenvod_mounts()))


class Transcript(Bench):
    def test_levels(self):
        runs = {}
        for level in ("full", "driver", "none"):
            out, proc = self.run_sim("--scenario", "gesture_swipes", "--transcript", level, "--", DAEMON,
                                     name=level)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            runs[level] = out
        full, driver = self.events(runs["full"]), self.events(runs["driver"])
        code = "/sys/class/input/event2/device/driver/code"
        self.assertEqual(len([e for e in full if e["op"] == "read" and e["path"] == code]), 349)
        self.assertFalse([e for e in driver if e["path"] == code and
                          (e["op"] == "read" or e.get("flags") == "O_RDONLY")])
        # The opens for the gesture codes stay, and so do their closes.
        self.assertEqual(len([e for e in driver if e["path"] == code and e["op"] == "close"]), 4)
        self.assertFalse([e for e in driver if e["op"] == "getprop"])
        ops = lambda events: [(e["op"], e["path"], e.get("hex")) for e in events
                              if e["op"] == "write" or e["op"] == "setprop"]
        self.assertEqual(ops(driver), ops(full))
        self.assertEqual(len([e for e in driver if e["op"] == "write" and e["path"] == code]), 4)
        self.assertFalse(os.path.exists(os.path.join(runs["none"], "transcript.jsonl")))
        self.assertEqual(self.summary(runs["none"])["samples_read"], 349)

    def test_the_daemons_own_property_traffic_with_values_in_order(self):
        out, proc = self.run_sim("--scenario", "idle", "--prop", GESTURE + "=1", "--", DAEMON, "-pulse")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        events = [e for e in self.events(out) if e["op"] in ("getprop", "setprop")]
        gesture = [(e["op"], e["value"], e.get("by")) for e in events if e["name"] == GESTURE]
        self.assertEqual(gesture, [("getprop", "1", None), ("setprop", "0", "daemon"), ("setprop", "1", "daemon")])
        self.assertEqual([e["t"] for e in events], sorted(e["t"] for e in events))
        polls = [e["value"] for e in events if e["op"] == "getprop" and e["name"].endswith(".pulse")]
        self.assertEqual(polls[-1], "0")
        self.assertTrue(all(v == "1" for v in polls[:-1]))
        changes = self.summary(out)["property_changes"]
        self.assertEqual([(c["name"], c["value"], c["by"]) for c in changes],
                         [(GESTURE, "0", "daemon"), ("persist.service.orv.pulse", "0", "runner"),
                          (GESTURE, "1", "daemon")])


class Directives(Bench):
    def test_gain_file_changes_and_disappears_at_the_named_samples(self):
        lines = ["10,10,0"] * 20 + ['file tilt_para "3000\\n"'] + ["30,10,0"] * 20 + \
            ["rmfile tilt_para"] + ["30,10,0"] * 5
        trace = self.write("g.trace", "\n".join(lines) + "\n")
        out, proc = self.run_sim("--trace", trace, "--", DAEMON, "-tilt", "-clog")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        stdout = self.file(out, "stdout").splitlines()
        csv = [l for l in stdout if l[:6].isdigit() and l[6:7] == ","]
        # Sample 21 is the first to see gain 3: d1 scaled 10 -> 30 against
        # d0 = 30 gives no tilt; samples before it ran without a gain file.
        self.assertTrue(all(l.endswith(",    10,    10,   0.000") for l in csv[:20]))
        self.assertTrue(csv[20].endswith(",    30,    10,   0.000"), csv[20])
        # Before the file, after its removal, and the repeats of the last
        # sample in cycles 46 to 49 until the poll of cycle 50 sees the stop.
        self.assertEqual(stdout.count(NO_GAIN), 20 + 5 + 4)
        evs = [e for e in self.events(out) if e["op"] in ("file", "rmfile")]
        self.assertEqual([(e["op"], e["sample"], e["result"]) for e in evs], [("file", 21, 0), ("rmfile", 41, 0)])
        self.assertEqual(evs[0]["text"], "3000\\n")
        done = [(d["op"], d["sample"], d["name"]) for d in self.summary(out)["trace_directives"]]
        self.assertEqual(done, [("file", 21, "tilt_para"), ("rmfile", 41, "tilt_para")])
        self.assertFalse(os.path.exists(os.path.join(out, "data", "misc", "tilt_para")))


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
