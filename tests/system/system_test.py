#!/usr/bin/python3
"""End-to-end tests: build/brenvod runs unmodified in the simulated device.

Usage: system_test.py --build BUILD_DIR [unittest names...]
Exits 77 (skipped) when FUSE or bubblewrap can't be used on this machine.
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

BUILD = None
SIM = None
DAEMON = None
GESTURE = "persist.service.orv.gesture"
PULSE = "persist.service.orv.pulse"
TILT = "persist.service.orv.tilt"
PID_FILE = "open /data/misc/.brenvod_pid failed, err=-1"
BANNER = "Orvalent brenvod v1.3.0"
EXIT_LINE = "brenvod: exit with sensor disabled"
DRIVER = "/sys/class/input/event2/device/driver/"


class Run:
    """What one brenvod-sim run left in its output directory."""

    def __init__(self, out, returncode, runner_output):
        self.out = out
        self.returncode = returncode
        self.runner_output = runner_output
        with open(os.path.join(out, "transcript.jsonl")) as f:
            self.events = [json.loads(line) for line in f]
        with open(os.path.join(out, "summary.json")) as f:
            self.summary = json.load(f)

    def text(self, name):
        with open(os.path.join(self.out, name), "rb") as f:
            return f.read().decode("latin-1")

    def stdout(self, instance=1):
        return self.text("stdout" + ("" if instance == 1 else ".%d" % instance)).splitlines()

    def status(self, instance=1):
        return int(self.text("exit_status" + ("" if instance == 1 else ".%d" % instance)))

    def pid(self, instance=1):
        return int(self.text("pid" + ("" if instance == 1 else ".%d" % instance)))

    def data(self, name):
        with open(os.path.join(self.out, "data", "misc", name), "rb") as f:
            return f.read()

    def props(self):
        lines = self.text("properties.txt").splitlines()
        return dict(line.split("=", 1) for line in lines)

    def reads(self, attr):
        return [e for e in self.events if e["op"] == "read" and e["path"].endswith("/" + attr)]

    def writes(self):
        """(attribute path, bytes) of every write, in order."""
        return [(e["path"], bytes.fromhex(e["hex"])) for e in self.events if e["op"] == "write"]


def resting(n, v0=120, v1=85, v2=7):
    return ["%d,%d,%d" % (v0, v1, v2)] * n


class SimCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="brenvod-system-")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def sim(self, *daemon_args, trace=None, opts=(), name="out", background=False, failure=None):
        """Runs the simulator; failure, when given, is the start of the
        reason the run is expected to fail with."""
        out = os.path.join(self.tmp, name)
        cmd = [SIM, "-o", out, "--timeout", "20"] + list(opts)
        if failure is not None:
            cmd.append("--expect-failure")
        if trace is not None:
            path = os.path.join(self.tmp, name + ".trace")
            with open(path, "w") as f:
                f.write("\n".join(trace) + "\n")
            cmd += ["--trace", path]
        cmd += ["--", DAEMON] + list(daemon_args)
        if background:
            return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT), out
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        run = Run(out, done.returncode, done.stdout.decode())
        self.assertEqual(run.returncode, 0, run.runner_output)
        if failure is not None:
            self.assertEqual(run.summary["result"], "failed")
            self.assertTrue(run.summary["reason"].startswith(failure), run.summary["reason"])
        return run

    def assertInOrder(self, lines, expected):
        """expected appear in lines in this order (other lines may come between)."""
        it = iter(lines)
        for want in expected:
            self.assertTrue(any(line == want for line in it), "%r missing or out of order in %r" % (want, lines))


def recv(reg):
    return bytes([0x30 + reg, 0x0A, 0, 0, 0])


def reg_read(base, reg):
    """A register read: the request to recv; the answer is a read, not a write."""
    return [(base + "recv", recv(reg))]


def reg_write(base, reg, command):
    return [(base + "send", command)] + reg_read(base, reg)


class Frame(SimCase):
    def test_no_arguments_is_gesture_mode_without_csv(self):
        run = self.sim(trace=resting(20))
        self.assertEqual(run.stdout(), [PID_FILE, BANNER, EXIT_LINE])
        self.assertEqual(run.status(), 0)
        sends = [w for p, w in run.writes() if p.endswith("/send")]
        self.assertEqual(sends[0], b"1 31\0")
        self.assertEqual(run.props()[GESTURE], "0")

    def test_last_mode_option_wins_and_others_are_ignored(self):
        run = self.sim("-tilt", "-bogus", "-pulse", trace=resting(20), opts=["--prop", GESTURE + "=0"])
        self.assertEqual(run.writes()[1], (DRIVER + "send", b"1 35\0"))
        self.assertEqual(run.props()[PULSE], "0")
        run = self.sim("-pulse", "-tilt", trace=resting(20), name="tilt")
        self.assertEqual(run.writes()[1], (DRIVER + "send", b"1 34\0"))
        self.assertNotIn("property_get failed", run.stdout())

    def test_unset_run_property_stops_after_nine_cycles(self):
        for mode, args in (("gesture", []), ("tilt", ["-tilt"])):
            run = self.sim(*args, trace=resting(50), opts=["--no-run-prop"], name=mode)
            self.assertEqual(len(run.reads("code")), 9, mode)
            self.assertEqual(run.stdout()[-2:], ["property_get failed", EXIT_LINE], mode)
            self.assertEqual(run.status(), 0)
            self.assertEqual(run.writes()[-1], (DRIVER + "enable", b"0\0"))

    def test_values_beginning_with_zero_stop_at_the_next_poll(self):
        for value in ("0", "00"):
            run = self.sim(trace=resting(50), opts=["--run-prop", value], name="v" + value)
            self.assertEqual(len(run.reads("code")), 9, value)
            self.assertEqual(run.stdout()[-1], EXIT_LINE)
            self.assertNotIn("property_get failed", run.stdout())

    def test_other_values_run_on_until_stopped(self):
        for value in ("10", " 1"):
            # Stopped as sample 25 is read, in cycle 25: seen at the poll of cycle 30.
            run = self.sim(trace=resting(25), opts=["--run-prop", value], name="v" + value.strip())
            self.assertEqual(len(run.reads("code")), 29, repr(value))
            self.assertEqual([e["sample"] for e in run.reads("code")][-5:], [25] * 5)

    def test_stopping_by_deleting_the_property(self):
        run = self.sim(trace=resting(15), opts=["--stop-by-delete"])
        self.assertEqual(len(run.reads("code")), 19)
        self.assertEqual(run.stdout()[-2:], ["property_get failed", EXIT_LINE])
        self.assertNotIn(GESTURE, run.props())


class SingleInstance(SimCase):
    def test_pid_file_is_ten_bytes_with_own_pid(self):
        run = self.sim(trace=resting(10))
        record = run.data(".brenvod_pid")
        self.assertEqual(len(record), 10)
        text = b"%d\n\0" % run.pid()
        self.assertEqual(record[:len(text)], text)

    def test_unusable_pid_files_are_reported_and_overwritten(self):
        cases = {
            "empty": ("", "daemon_chk_dup: sscanf failed, err=-1"),
            "garbage": ("abc\\n", "daemon_chk_dup: sscanf failed, err=0"),
            "stale": ("4000\\n" + "x" * 15, "daemon_chk_dup: kill process 4000"),
            "init": ("1\\n", "daemon_chk_dup: pid 1 is not another instance, not signalled"),
        }
        for name, (content, message) in cases.items():
            run = self.sim(trace=resting(10), opts=["--file", ".brenvod_pid=" + content], name=name)
            self.assertInOrder(run.stdout(), [message, BANNER, EXIT_LINE])
            record = run.data(".brenvod_pid")
            own = b"%d\n\0" % run.pid()
            self.assertEqual(record[:len(own)], own)
            if name == "stale":
                # Never truncated: the tail of a longer old file stays.
                self.assertEqual(record[10:], b"x" * 10)
                self.assertNotIn("daemon_chk_dup: force kill 4000", run.stdout())

    def test_a_live_older_instance_is_stopped(self):
        # The second instance saves register 1 as the first one left it
        # (0x31) and restores that: the run as a whole leaves it changed.
        # The delay gives even a sanitized first instance time to set it.
        run = self.sim(trace=resting(600), opts=["--instances", "2", "--delay", "1"],
                       failure="register 1 ended 0x31, began 0x22")
        first, second = run.pid(1), run.pid(2)
        self.assertEqual([(i["signal"], i["replaced"]) for i in run.summary["instances"]],
                         [("SIGHUP", True), (None, False)])
        self.assertIn("daemon_chk_dup: kill process %d" % first, run.stdout(2))
        self.assertEqual(run.status(1), 128 + 1)  # SIGHUP, no shut-down sequence
        self.assertNotIn(EXIT_LINE, run.stdout(1))
        self.assertEqual(run.status(2), 0)
        self.assertEqual(run.stdout(2)[-1], EXIT_LINE)
        own = b"%d\n\0" % second
        self.assertEqual(run.data(".brenvod_pid")[:len(own)], own)


class Registers(SimCase):
    def test_gesture_traffic_byte_for_byte(self):
        run = self.sim(trace=resting(5))
        expected = (reg_read(DRIVER, 1) + reg_write(DRIVER, 1, b"1 31\0") + [(DRIVER + "enable", b"1\0")] +
                    reg_write(DRIVER, 1, b"1 22\0") + [(DRIVER + "enable", b"0\0")])
        self.assertEqual(run.writes(), expected)
        answers = [e["text"] for e in run.reads("recv")]
        self.assertEqual(answers, ["0x0022\\n", "0x0031\\n", "0x0022\\n"])
        code = run.reads("code")[0]
        self.assertEqual(bytes.fromhex(code["hex"]), b"  120,   85,    7\n")
        self.assertEqual(code["size"], 20)
        opens = [(e["path"], e["flags"]) for e in run.events if e["op"] == "open" and "code" in e["path"]]
        self.assertEqual(set(opens), {(DRIVER + "code", "O_RDONLY")})

    def test_pulse_and_tilt_save_and_restore_in_order(self):
        for mode, value in (("-pulse", b"1 35\0"), ("-tilt", b"1 34\0")):
            run = self.sim(mode, trace=resting(5), opts=["--reg", "0=7", "--reg", "1=2a"], name=mode[1:])
            expected = (reg_read(DRIVER, 1) + reg_write(DRIVER, 1, value) + [(DRIVER + "enable", b"1\0")] +
                        reg_read(DRIVER, 0) + reg_write(DRIVER, 0, b"0 1\n\0") +
                        reg_write(DRIVER, 0, b"0 7\n\0") + reg_write(DRIVER, 1, b"1 2a\0") +
                        [(DRIVER + "enable", b"0\0")])
            self.assertEqual(run.writes(), expected, mode)

    def test_pulse_stops_and_restarts_the_gesture_daemon(self):
        proc, out = self.sim("-pulse", trace=resting(5), background=True,
                             opts=["--prop", GESTURE + "=1", "--no-stop", "--duration", "1.5"])
        seen = None
        deadline = time.time() + 10
        while time.time() < deadline and proc.poll() is None:
            path = os.path.join(out, "data", "property", GESTURE)
            if os.path.exists(path):
                with open(path) as f:
                    seen = f.read()
                if seen == "0\n":
                    break
            time.sleep(0.02)
        proc.communicate(timeout=30)
        self.assertEqual(seen, "0\n")
        run = Run(out, proc.returncode, "")
        self.assertEqual(run.stdout()[0], "brenvod for gesture is running, kill it")
        self.assertEqual(run.stdout()[-2:], [EXIT_LINE, "Restart brenvod for gesture "])
        self.assertEqual(run.props()[GESTURE], "1")

    def test_pulse_without_gesture_property_and_tilt_leave_gesture_alone(self):
        run = self.sim("-pulse", trace=resting(5))
        self.assertEqual(run.stdout()[0], "property_get failed")
        self.assertNotIn(GESTURE, run.props())
        run = self.sim("-tilt", trace=resting(5), opts=["--prop", GESTURE + "=1"], name="tilt")
        self.assertEqual(run.props()[GESTURE], "1")
        self.assertEqual(run.stdout()[-1], EXIT_LINE)

    def test_read_back_mismatch_is_reported_and_start_up_goes_on(self):
        run = self.sim("-pulse", trace=resting(5), opts=["--stuck-reg", "1=31", "--prop", GESTURE + "=0"],
                       failure="register 1 ended 0x31")
        self.assertIn("driver_set_reg_value reg:0x1 failed, w_value=0x35, r_value=0x31", run.stdout())
        self.assertEqual(run.stdout()[-1], EXIT_LINE)
        self.assertGreater(len(run.reads("code")), 5)


class Discovery(SimCase):
    def test_attributes_in_the_device_directory(self):
        run = self.sim(trace=resting(5), opts=["--layout", "device"])
        self.assertEqual(run.stdout()[:3], [PID_FILE, BANNER, "open enable fd failed, err=-1, try another path"])
        paths = {p for p, _ in run.writes()}
        base = "/sys/class/input/event2/device/"
        self.assertEqual(paths, {base + "enable", base + "recv", base + "send"})
        self.assertEqual(run.stdout()[-1], EXIT_LINE)

    def test_recv_and_send_on_the_platform_device(self):
        run = self.sim(trace=resting(5), opts=["--layout", "platform"])
        self.assertIn("Can't find input device recv/send fd, use platform device path", run.stdout())
        platform = "/sys/devices/platform/als_ps/driver/"
        paths = {p for p, _ in run.writes()}
        self.assertEqual(paths, {DRIVER + "enable", platform + "recv", platform + "send"})
        self.assertEqual(run.reads("code")[0]["path"], DRIVER + "code")

    def test_first_node_in_directory_order_wins_and_locked_nodes_are_skipped(self):
        nodes = "event7=!orv_ges,event5=orv_ges,event2=orv_ges"
        run = self.sim(trace=resting(5), opts=["--nodes", nodes])
        self.assertEqual(run.stdout(), [PID_FILE, BANNER, EXIT_LINE])
        self.assertTrue(all(p.startswith("/sys/class/input/event5/") for p, _ in run.writes()))
        queried = [e["path"] for e in run.events if e["op"] == "ioctl"]
        self.assertEqual(queried, ["/dev/input/event5"])
        self.assertEqual([e["cmd"] for e in run.events if e["op"] == "ioctl"], ["0x804f4506"])

    def test_missing_device_fails_start_up(self):
        run = self.sim(trace=resting(5), opts=["--nodes", "event0=sim-power,event1=orv_ge"],
                       failure="instance 1: start-up failed")
        self.assertInOrder(run.stdout(), [BANNER, "couldn't find 'orv_ges' input device",
                                          "open enable fd failed, err=-1",
                                          "driver_enable_sensor failed, ret=-1, exit", "daemon_init failed, exit"])
        self.assertEqual(run.stdout()[-1], "daemon_init failed, exit")
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.writes(), [])

    def test_no_attributes_at_all_in_tilt_mode(self):
        run = self.sim("-tilt", trace=resting(5), opts=["--layout", "none"], failure="instance 1: start-up failed")
        self.assertEqual(run.stdout()[2:], ["open enable fd failed, err=-1, try another path",
                                            "open enable fd failed, err=-1", "open recv fd failed, err=-1",
                                            "tilt_func_init failed, ret=-1, exit", "daemon_init failed, exit"])


class Samples(SimCase):
    def test_malformed_sample_texts(self):
        trace = resting(3) + ['raw "  120,   85\\n"', 'raw ""', "fail EIO", 'raw "junk"'] + resting(3)
        run = self.sim(trace=trace)
        failures = [line for line in run.stdout() if "sscanf" in line]
        self.assertEqual(failures, ["driver_get_sensor_data: sscanf failed, err=2",
                                    "driver_get_sensor_data: sscanf failed, err=-1",
                                    "driver_get_sensor_data: sscanf failed, err=0"])
        self.assertEqual([e["result"] for e in run.reads("code")[3:7]], [12, 0, -5, 4])
        self.assertEqual(run.stdout()[-1], EXIT_LINE)

    def test_driver_rate_paces_a_loop_that_never_sleeps(self):
        # Pulse mode reads as fast as it can: each read waits for the next
        # sample, so every one is seen once, 20 ms apart.
        trace = ["%d,%d,0" % (i, i) for i in range(30)]
        run = self.sim("-pulse", trace=trace, opts=["--rate", "50"])
        reads = run.reads("code")
        samples = [e["sample"] for e in reads]
        self.assertEqual(samples[:30], list(range(1, 31)))
        self.assertEqual(set(samples[30:]), {30})
        # Sample k is never answered before k / 50 s after the first one.
        since = [e["t"] - reads[0]["t"] for e in reads[:30]]
        self.assertTrue(all(t >= k * 0.02 - 0.001 for k, t in enumerate(since)), since)
        self.assertLess(since[-1], 29 * 0.02 + 0.5)
        self.assertEqual(run.summary["instances"][0]["samples_read"], len(reads))

    def test_a_late_read_takes_the_newest_sample(self):
        # A driver far faster than the gesture loop's own pace: samples are
        # skipped, never taken twice or out of order before the end.
        trace = ["%d,%d,0" % (i, i) for i in range(400)]
        run = self.sim(trace=trace, opts=["--rate", "2000"])
        samples = [e["sample"] for e in run.reads("code")]
        first_last = samples.index(400)
        self.assertEqual(samples[:first_last + 1], sorted(set(samples[:first_last + 1])))
        self.assertLess(first_last + 1, 300)


class Runner(SimCase):
    def test_setprop_from_the_host_stops_the_daemon(self):
        proc, out = self.sim(trace=resting(5), opts=["--no-stop"], background=True)
        env = dict(os.environ, BRENVOD_PROPERTY_DIR=os.path.join(out, "data", "property"))
        getprop = os.path.join(BUILD, "getprop")
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(os.path.join(out, "stdout")):
            time.sleep(0.02)
        time.sleep(0.3)
        self.assertEqual(subprocess.run([getprop, GESTURE], env=env, capture_output=True).stdout, b"1\n")
        subprocess.run([os.path.join(BUILD, "setprop"), GESTURE, "0"], env=env, check=True)
        proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        run = Run(out, 0, "")
        self.assertEqual(run.stdout()[-1], EXIT_LINE)
        listing = subprocess.run([getprop], env=env, capture_output=True).stdout.decode()
        self.assertEqual(listing, "[%s]: [0]\n" % GESTURE)

    def test_timeout_kills_and_cleans_up(self):
        proc, out = self.sim(trace=resting(5), opts=["--no-stop", "--timeout", "1"], background=True)
        proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 3)
        run = Run(out, 3, "")
        self.assertEqual(run.text("result"), "time limit\n")
        self.assertEqual(run.summary["result"], "time limit")
        mount = run.events[0]["mount"]
        with open("/proc/mounts") as f:
            self.assertNotIn(mount, f.read())
        self.assertFalse(os.path.exists(mount))
        daemon_pids = {e["pid"] for e in run.events if e["op"] == "read"}
        self.assertTrue(daemon_pids)
        for pid in daemon_pids:
            self.assertFalse(os.path.exists("/proc/%d" % pid), "daemon %d survived" % pid)

    def test_bad_trace_is_rejected_with_its_line(self):
        path = os.path.join(self.tmp, "bad.trace")
        with open(path, "w") as f:
            f.write("# fine\n1,2,3\n1,2\n")
        done = subprocess.run([SIM, "-o", os.path.join(self.tmp, "o"), "--trace", path, DAEMON],
                              capture_output=True)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"bad.trace:3:", done.stderr)


if __name__ == "__main__":
    sys.exit(simtest.main(__doc__, globals()))
