"""Shared bits of the tool tests: paths and running the tools."""

import os
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
TOOLS = os.path.join(SOURCE, "tools")
FIXTURES = os.path.join(HERE, "fixtures")
PYTHON = "/usr/bin/python3"
sys.path.insert(0, TOOLS)


def run_tool(name, *args, check=True):
    proc = subprocess.run([PYTHON, os.path.join(TOOLS, name)] + [str(a) for a in args],
                          capture_output=True, text=True)
    if check and proc.returncode != 0:
        raise AssertionError("%s %s failed (%d):\n%s%s" % (name, " ".join(map(str, args)),
                                                          proc.returncode, proc.stdout,
                                                          proc.stderr))
    return proc


def read_trace(path):
    """Samples of a trace file as a list of (v0, v1, v2)."""
    samples = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                samples.append(tuple(int(x) for x in line.split(",")))
    return samples


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    """unittest's main, exiting 77 when every test ran was skipped (the
    simulator is not built or cannot run), so CTest shows the skip."""
    import unittest
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    for _, why in result.skipped:
        print("skipped: %s" % why)
    if result.skipped and result.testsRun <= len(result.skipped):
        sys.exit(77)
