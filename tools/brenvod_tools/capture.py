"""Capturing a -clog log from a phone over adb, the way a bring-up engineer
does it by hand, without init's service and the capture competing for the
single instance.

init starts a mode's service on "persist.service.orv.<mode>=1" only, while
the daemon runs on any value whose first character is not "0". So the
capture stops whatever daemon runs by setting its property to "0" (it exits
by itself, restoring its registers), sets the mode's property to "capture"
(the daemon runs, init's trigger does not fire), runs its own -clog
instance, stops it with "0" again (an orderly exit: registers restored),
and at the end puts every property back as it was, which restarts the
service through its trigger where it had been "1".
"""

import json
import re
import subprocess
import time

MODE_PROPERTY = {"gesture": "persist.service.orv.gesture", "pulse": "persist.service.orv.pulse",
                 "tilt": "persist.service.orv.tilt"}
MODE_OPTIONS = {"gesture": [], "pulse": ["-pulse"], "tilt": ["-tilt"]}
CAPTURE_VALUE = "capture"
PID_FILE = "/data/misc/.brenvod_pid"
PULLED = ("tilt_para", "pulse_res", "tilt_res")
ORDERLY_EXIT = "brenvod: exit with sensor disabled"
LOG_NAME = "clog.log"
_PROP_LINE = re.compile(r"^\[([^\]]*)\]: \[(.*)\]$")


class CaptureError(Exception):
    pass


class Adb:
    """Runs adb commands; every command and its result is kept for the record."""

    def __init__(self, adb="adb", serial=None, timeout=30):
        self.base = [adb] + (["-s", serial] if serial else [])
        self.timeout = timeout
        self.log = []

    def run(self, *args, check=True):
        cmd = self.base + list(args)
        try:
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=self.timeout)
        except FileNotFoundError:
            raise CaptureError("%s not found (install Debian's adb package)" % self.base[0]) from None
        except subprocess.TimeoutExpired:
            raise CaptureError("%s timed out after %d s" % (" ".join(cmd), self.timeout)) from None
        self.log.append({"cmd": args, "status": proc.returncode})
        if check and proc.returncode != 0:
            raise CaptureError("%s failed (%d): %s" % (" ".join(cmd), proc.returncode,
                                                        (proc.stderr or proc.stdout).strip()))
        return proc

    def shell(self, *args, check=True):
        return self.run("shell", *args, check=check)

    def getprop(self, name):
        return self.shell("getprop", name).stdout.strip("\r\n")

    def setprop(self, name, value):
        # An empty value needs quoting to reach the device's setprop as "".
        self.shell("setprop", name, value if value else "''")

    def start(self, args, out_file):
        cmd = self.base + list(args)
        self.log.append({"cmd": list(args), "status": "started"})
        return subprocess.Popen(cmd, stdout=out_file, stderr=subprocess.STDOUT)


def parse_props(text):
    """getprop's "[name]: [value]" lines -> {name: value}."""
    out = {}
    for line in text.splitlines():
        m = _PROP_LINE.match(line.strip("\r"))
        if m:
            out[m.group(1)] = m.group(2)
    return out


def runs(value):
    """Whether a daemon runs on this property value."""
    return bool(value) and not value.startswith("0")


def running_pid(adb):
    """The pid in the pid file if that process still exists, else None."""
    text = adb.shell("cat", PID_FILE, check=False).stdout.strip("\r\n\x00 ")
    if not text.isdigit():
        return None
    alive = adb.shell("test", "-d", "/proc/%s" % text, check=False).returncode == 0
    return int(text) if alive else None


def wait_gone(adb, seconds, poll=0.2):
    """Waits until the daemon named in the pid file is gone; True when it is."""
    end = time.monotonic() + seconds
    while True:
        if running_pid(adb) is None:
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(poll)


def restore_order(saved, changed):
    """Properties to put back, of those the capture changed: those that
    start nothing first, "1" (which starts a service through init) last."""
    return sorted(((n, v) for n, v in saved.items() if n in changed), key=lambda kv: kv[1] == "1")


def gain_of(text):
    """tilt_para text -> gain in thousandths, or None."""
    m = re.match(r"\s*(-?\d+)", text or "")
    return int(m.group(1)) if m else None


def write_json(path, record):
    with open(path, "w") as f:
        json.dump(record, f, indent=1, sort_keys=True)
        f.write("\n")
