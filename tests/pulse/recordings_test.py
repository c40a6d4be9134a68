#!/usr/bin/python3
"""Pulse mode over the public PPG recordings: the real daemon in the simulated
device must report exactly the rates that the trace runner gives, and every
recording must yield estimates. Prints the figures (share of
valid estimates, mean absolute error against the reference rate).

Usage: recordings_test.py --build BUILD_DIR
Exits 77 (skipped) without the recordings or the simulated device."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA = os.path.normpath(os.path.join(REPO, "..", "shared", "data", "ppg"))


def evaluate(build, *extra):
    cmd = ["/usr/bin/python3", os.path.join(REPO, "tools", "ppg_eval.py"), "--data", DATA,
           "--runner", os.path.join(build, "brenvod-trace")] + list(extra)
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "--build":
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[2])
    sim = os.path.join(build, "brenvod-sim")
    if not os.path.isdir(DATA):
        print("SKIP: no recordings at " + DATA)
        return 77
    if subprocess.run([sim, "--check"], capture_output=True).returncode != 0:
        print("SKIP: simulated device unavailable")
        return 77
    runner = evaluate(build)
    daemon = evaluate(build, "--sim", sim)
    print("trace runner:\n" + runner)
    print("daemon in the simulated device:\n" + daemon)
    rows = [line.split() for line in daemon.splitlines()[1:]]
    if daemon != runner:
        print("FAIL: the daemon's rates differ from the trace runner's")
        return 1
    if len(rows) != 4 or any(int(r[1]) == 0 for r in rows):
        print("FAIL: a recording gave no estimates")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
