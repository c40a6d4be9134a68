#!/usr/bin/python3
"""Benchmark of the simulated device (not a test): samples per second in each
mode with --fast, with the full transcript and with none, and the simulator's
peak memory (VmHWM) over the run.

  bench/sim_bench.py --build build [--samples 1000000] [--modes gesture,pulse,tilt]
                     [--transcripts full,none]

Each run replays a generated resting trace of SAMPLES samples. Wall-clock
rates depend on what else the machine runs; the CPU column (user + system
time of the simulator, the sandbox and the daemon) does much less, and the
load average is printed with every row.
"""
import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

MODES = {"gesture": [], "pulse": ["-pulse"], "tilt": ["-tilt"]}


def make_trace(path, samples):
    rng = random.Random(1)
    with open(path, "w") as f:
        for _ in range(samples):
            f.write("%d,%d,7\n" % (120 + rng.randint(-2, 2), 85 + rng.randint(-2, 2)))


def peak_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(build, mode, transcript, trace, out, samples):
    cmd = [os.path.join(build, "brenvod-sim"), "-o", out, "--fast", "--transcript", transcript,
           "--timeout", str(max(600, samples // 500)), "--trace", trace, "--file", "tilt_para=1000\\n",
           "--", os.path.join(build, "brenvod"), "-clog"] + MODES[mode]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while proc.poll() is None:
        kb = peak_kb(proc.pid)
        peak = max(peak, kb or 0)
        time.sleep(0.2)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit("run failed (%d): %s" % (proc.returncode, proc.stderr.read().decode()))
    with open(os.path.join(out, "summary.json")) as f:
        summary = json.load(f)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    path = os.path.join(out, "transcript.jsonl")
    size = os.path.getsize(path) if os.path.exists(path) else 0
    return summary["samples_read"], summary["seconds"], cpu, peak, size


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build")
    p.add_argument("--samples", type=int, default=1000000)
    p.add_argument("--modes", default="gesture,pulse,tilt")
    p.add_argument("--transcripts", default="full,none")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    print("%-8s %-10s %9s %8s %10s %8s %12s %8s %10s %5s" % (
        "mode", "transcript", "samples", "wall s", "samples/s", "CPU s", "samples/CPUs",
        "RSS MB", "trace MB", "load"))
    with tempfile.TemporaryDirectory(prefix="brenvod-bench-") as tmp:
        trace = os.path.join(tmp, "bench.trace")
        make_trace(trace, args.samples)
        for mode in args.modes.split(","):
            for transcript in args.transcripts.split(","):
                out = os.path.join(tmp, "%s-%s" % (mode, transcript))
                n, wall, cpu, peak, size = run(build, mode, transcript, trace, out, args.samples)
                print("%-8s %-10s %9d %8.1f %10.0f %8.1f %12.0f %8.1f %10.1f %5.1f" % (
                    mode, transcript, n, wall, n / wall, cpu, n / cpu, peak / 1024.0, size / 1e6,
                    os.getloadavg()[0]), flush=True)
                subprocess.run(["rm", "-rf", out])


if __name__ == "__main__":
    main()
