"""Shared entry point of the end-to-end tests that run build/brenvod in the
simulated device: `<test>.py --build BUILD_DIR [unittest names...]`.

Exits 77 (skipped for CTest) when the simulated device can't run here."""
import os
import subprocess
import sys
import unittest


def main(doc, names):
    """Sets BUILD, SIM and DAEMON in the test module's namespace `names`, then
    runs its unittest cases; returns the exit status."""
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--build":
        print(doc)
        return 2
    build = os.path.abspath(args[1])
    names["BUILD"] = build
    names["SIM"] = os.path.join(build, "brenvod-sim")
    names["DAEMON"] = os.path.join(build, "brenvod")
    check = subprocess.run([names["SIM"], "--check"], capture_output=True)
    if check.returncode == 77:
        print("SKIP: simulated device unavailable: " + check.stderr.decode().strip())
        return 77
    if check.returncode != 0:
        print(check.stderr.decode())
        return 1
    program = unittest.main(argv=[sys.argv[0], "-v"] + args[2:], exit=False)
    return 0 if program.result.wasSuccessful() else 1
