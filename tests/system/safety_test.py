#!/usr/bin/python3
"""End-to-end tests of the daemon's files under /data/misc and of its pacing:
build/brenvod runs unmodified in the simulated device.

Usage: safety_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when FUSE or bubblewrap can't be used on this machine.

Links and folders are planted in /data/misc by a small shell step that runs
inside the sandbox just before it starts the daemon (the simulator's --seed
copies what a link names, not the link).
"""
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import simtest  # noqa: E402

BUILD = None
SIM = None
DAEMON = None
BANNER = "Orvalent brenvod v1.3.0"
EXIT_LINE = "brenvod: exit with sensor disabled"
SCENARIOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scenarios")
# Folders the sandbox gives a fresh, private view of: a daemon built there is
# out of the planting step's reach.
SANDBOX_PRIVATE = ("/tmp/", "/run/", "/data/", "/dev/", "/proc/", "/sys/")
VICTIM = b"not the daemon's to touch\n"
MODE_ARGS = {".brenvod_pid": [], "pulse_res": ["-pulse"], "tilt_res": ["-tilt"],
             "tilt_para": ["-tilt", "-clog"]}


STRACE = shutil.which("strace")
SLEEPS = ("nanosleep", "clock_nanosleep")


def is_sample_read(call):
    """A read of the code attribute's sample triple, as strace prints it."""
    return call[0] == "read" and re.search(r'"[ -]*\d+, *-?\d+, *-?\d+\\n", 20$', call[1]) is not None


def resting(n, v0=120, v1=85, v2=7):
    return ["%d,%d,%d" % (v0, v1, v2)] * n


class Run:
    """What one brenvod-sim run left in its output directory."""

    def __init__(self, out, runner_output):
        self.out = out
        self.runner_output = runner_output
        with open(os.path.join(out, "transcript.jsonl")) as f:
            self.events = [json.loads(line) for line in f]
        with open(os.path.join(out, "stdout"), "rb") as f:
            self.stdout = f.read().decode("latin-1").splitlines()

    def path(self, *names):
        return os.path.join(self.out, "data", *names)

    def times(self, op, attr):
        return [e["t"] for e in self.events if e["op"] == op and e["path"].endswith("/" + attr)]


class SimCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-safety-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    @staticmethod
    def visible_daemon(out):
        """The daemon's path inside the sandbox when a shell starts it. A
        daemon in a folder the sandbox replaces (a clone under /tmp) is
        copied into the output folder, which the sandbox shows at
        /run/brenvod-sim."""
        if not os.path.abspath(DAEMON).startswith(SANDBOX_PRIVATE):
            return DAEMON
        os.makedirs(os.path.join(out, "bin"), exist_ok=True)
        shutil.copy2(DAEMON, os.path.join(out, "bin", "brenvod"))
        return "/run/brenvod-sim/bin/brenvod"

    def sim(self, *daemon_args, trace=None, scenario=None, plant=None, wrap=None, name="out"):
        """Runs the daemon; plant is shell text run inside the sandbox first,
        wrap a command that runs the daemon there (strace)."""
        out = os.path.join(self.tmp, name)
        cmd = [SIM, "-o", out, "--timeout", "30"]
        if scenario is not None:
            cmd += ["--trace", os.path.join(SCENARIOS, scenario + ".trace")]
        else:
            path = os.path.join(self.tmp, name + ".trace")
            with open(path, "w") as f:
                f.write("\n".join(trace) + "\n")
            cmd += ["--trace", path]
        cmd += ["--"]
        if wrap is not None:
            cmd += wrap + [self.visible_daemon(out)] + list(daemon_args)
        elif plant is None:
            cmd += [DAEMON] + list(daemon_args)
        else:
            # The daemon's options stay on the command line, where the
            # simulator finds the mode whose run property it sets.
            script = plant + "\nexec " + shlex.quote(self.visible_daemon(out)) + ' "$@"'
            cmd += ["/bin/sh", "-c", script, "sh"] + list(daemon_args)
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=90)
        run = Run(out, done.stdout.decode())
        # The outcome is judged from the output files, not the runner's status.
        self.assertIn(EXIT_LINE, run.stdout, run.runner_output)
        return run


class DataFiles(SimCase):
    """Every file under /data/misc with a link or a folder in its place: the
    daemon reports the failed open and goes on, and what the link names is
    neither written nor read."""

    def failed_open(self, name):
        if name == "tilt_para":
            return "open raw data fd(/data/misc/tilt_para) failed, err=-1"
        return "open /data/misc/%s failed, err=-1" % name

    def planted_run(self, name, kind):
        victim = "printf %s > /data/victim" % shlex.quote(VICTIM.decode())
        if kind == "link":
            plant = victim + "\nln -s /data/victim /data/misc/" + name
        else:
            plant = victim + "\nmkdir /data/misc/" + name
        return self.sim(*MODE_ARGS[name], trace=resting(30, 120, 85 + 40 * (name == "tilt_para")),
                        plant=plant, name=name + "-" + kind)

    def check(self, name, kind):
        run = self.planted_run(name, kind)
        self.assertIn(self.failed_open(name), run.stdout, name)
        with open(run.path("victim"), "rb") as f:
            self.assertEqual(f.read(), VICTIM, "%s: the link's target was written" % name)
        planted = run.path("misc", name)
        if kind == "link":
            self.assertTrue(os.path.islink(planted), name)
        else:
            self.assertTrue(os.path.isdir(planted), name)
            self.assertEqual(os.listdir(planted), [], name)
        return run

    def test_pid_file(self):
        for kind in ("link", "dir"):
            run = self.check(".brenvod_pid", kind)
            failed = "open /data/misc/.brenvod_pid failed, err=-1"
            # Once for the single-instance check, once for the record.
            self.assertEqual(run.stdout[:3], [failed, BANNER, failed], kind)

    def test_pulse_result(self):
        for kind in ("link", "dir"):
            run = self.check("pulse_res", kind)
            # Every fifth sample and the exit record try again.
            self.assertGreaterEqual(run.stdout.count(self.failed_open("pulse_res")), 5, kind)

    def test_tilt_result(self):
        for kind in ("link", "dir"):
            run = self.check("tilt_res", kind)
            self.assertGreaterEqual(run.stdout.count(self.failed_open("tilt_res")), 20, kind)

    def test_gain_file_behind_a_link_or_folder_keeps_the_default_gain(self):
        plain = self.sim("-tilt", "-clog", trace=resting(30, 120, 125), name="plain")
        with open(plain.path("misc", "tilt_res"), "rb") as f:
            expected_record = f.read()
        csv = [line.split(",", 1)[1] for line in plain.stdout if line.count(",") == 3]
        for kind in ("link", "dir"):
            run = self.check("tilt_para", kind)
            with open(run.path("misc", "tilt_res"), "rb") as f:
                self.assertEqual(f.read(), expected_record, kind)
            # The victim holds no number, a gain of 2000 would show here.
            self.assertEqual([line.split(",", 1)[1] for line in run.stdout if line.count(",") == 3], csv, kind)


class Pacing(SimCase):
    """The loop's timing as the driver sees it, from the transcript's clock,
    and its sleeps as strace sees them. Timing tolerances are wide: the test
    machines are shared and noisy; where a sleep must not happen at all the
    tests count the calls instead."""

    def intervals_ms(self, run):
        reads = run.times("read", "code")
        return [(b - a) * 1000 for a, b in zip(reads, reads[1:])]

    def check_alternating(self, run, target_ms, mode):
        # A cycle that sleeps makes the next pacing call find the target
        # reached, so that cycle runs on at once: long and short alternate,
        # and two neighbours together last about the target.
        iv = self.intervals_ms(run)[2:]
        self.assertGreater(len(iv), 40, mode)
        long_ones = [v for v in iv if v > target_ms / 2]
        self.assertGreater(len(long_ones), len(iv) / 3, "%s: too few sleeping cycles" % mode)
        pairs = [a + b for a, b in zip(iv[0::2], iv[1::2])]
        # A loaded machine or a sanitized build only lengthens the cycles;
        # too much sleep is judged from the requests below instead.
        self.assertGreater(statistics.median(pairs), target_ms - 0.3, mode)

    def check_sleep_requests(self, daemon_args, target_ns):
        # A sleep lasts at least its request and falls inside the next
        # interval, so two neighbouring cycles together never ask for more
        # than the target, however slow the machine. A timestamp taken after
        # the sleep instead of before would ask for most of it every cycle.
        per_cycle = []
        for call in self.loop_calls(*daemon_args, trace=resting(80)):
            if is_sample_read(call):
                per_cycle.append(0)
            elif call[0] in SLEEPS:
                m = re.search(r"tv_sec=(\d+), tv_nsec=(\d+)", call[1])
                per_cycle[-1] += int(m.group(1)) * 10**9 + int(m.group(2))
        self.assertTrue(any(per_cycle), "the loop never slept")
        for n, pair in enumerate(zip(per_cycle, per_cycle[1:])):
            self.assertLessEqual(sum(pair), target_ns, (n, pair))

    def test_gesture_cycles_alternate_around_their_target(self):
        self.check_alternating(self.sim(trace=resting(80)), 4.665, "gesture")
        self.check_sleep_requests([], 6665123 - 2000000)

    def test_tilt_cycles_alternate_around_their_target(self):
        self.check_alternating(self.sim("-tilt", trace=resting(80)), 4.925, "tilt")
        self.check_sleep_requests(["-tilt"], 5924554 - 1000000)

    def loop_calls(self, *daemon_args, trace):
        """The daemon's reads, writes and sleeps from its first sample read
        to its last, as strace sees them inside the sandbox: (call,
        arguments). Start-up and shut-down sleep for the registers."""
        if STRACE is None:
            self.skipTest("strace is not installed")
        run = self.sim(*daemon_args, trace=trace, name="strace",
                       wrap=[STRACE, "-qq", "-e", "trace=read,write,nanosleep,clock_nanosleep",
                             "-o", "/run/brenvod-sim/strace.log",
                             # A sanitized daemon's leak check can't run under a tracer.
                             "-E", "ASAN_OPTIONS=detect_leaks=0"])
        calls = []
        with open(os.path.join(run.out, "strace.log"), encoding="latin-1") as f:
            for line in f:
                m = re.match(r"(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)", line)
                if m:
                    calls.append((m.group(1), m.group(2)))
        reads = [i for i, c in enumerate(calls) if is_sample_read(c)]
        self.assertTrue(reads, run.runner_output)
        return calls[reads[0]:reads[-1] + 1]

    def test_pulse_never_sleeps(self):
        calls = self.loop_calls("-pulse", trace=resting(200))
        self.assertGreaterEqual(sum(1 for c in calls if is_sample_read(c)), 200)
        self.assertEqual([c for c in calls if c[0] in SLEEPS], [])

    def test_no_sleep_after_a_reported_gesture(self):
        # The swipe scenario three times over: twelve gestures. Without the
        # skip, the loop's phase puts a sleep after about every other one.
        with open(os.path.join(SCENARIOS, "gesture_swipes.trace")) as f:
            samples = [line.strip() for line in f if not line.startswith("#")]
        calls = self.loop_calls(trace=samples * 3)
        self.assertTrue(any(c[0] in SLEEPS for c in calls), "the loop never slept")
        gestures = 0
        since_gesture = None
        for c in calls:
            if c[0] == "write" and re.search(r'"[12]\\n(\\0){8}", 10$', c[1]):
                gestures += 1
                since_gesture = []
            elif is_sample_read(c):
                if since_gesture is not None:
                    self.assertEqual([s for s in since_gesture if s[0] in SLEEPS], [], gestures)
                since_gesture = None
            elif since_gesture is not None:
                since_gesture.append(c)
        self.assertEqual(gestures, 12)

    def test_register_answers_are_read_a_millisecond_after_the_request(self):
        for args in ([], ["-pulse"], ["-tilt"]):
            run = self.sim(*args, trace=resting(20), name="regs%d" % len(args))
            requests = run.times("write", "recv") + run.times("write", "send")
            answers = run.times("read", "recv") + run.times("write", "recv")
            self.assertGreaterEqual(len(run.times("read", "recv")), 2, args)
            for t in requests:
                following = [a for a in answers if a > t]
                self.assertTrue(following, args)
                self.assertGreaterEqual((min(following) - t) * 1000, 0.95, args)


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
