#!/usr/bin/env python3
"""One soak run of one mode: generates a trace, runs the real daemon over it
in the simulated device (--fast, no transcript), watches the daemon's memory
and descriptors from outside the sandbox, stops it through its run property,
and checks what it left behind against the in-process trace runner.

    scripts/soak_run.py MODE SAMPLES WORKDIR

MODE is gesture, pulse or tilt. Prints one JSON object (the table row and
the failed checks) on stdout; exits 1 when a check failed, 2 on bad usage.
"""
import json
import math
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BRENVOD_BUILD_DIR", os.path.join(ROOT, "build"))
MODES = {
    # option, run property, exit record of the result file (None: no file)
    "gesture": ("", "persist.service.orv.gesture", None),
    "pulse": ("-pulse", "persist.service.orv.pulse", ("pulse_res", b"0 -100 0 \n")),
    "tilt": ("-tilt", "persist.service.orv.tilt", ("tilt_res", b"0 0 0\n")),
}
EXIT_MESSAGE = "brenvod: exit with sensor disabled"
# CSV lines after which start-up counts as done: by then every input has
# taken every path once (tilt: all nine gain texts, at most 9 x 400 samples,
# and a whole swing of 3000), so what is mapped or touched later is growth.
STARTUP_LINES = 4000
POLL_SECONDS = 0.05
EMPTY_ROW = {"rss_start": None, "rss_end": None, "anon_start": None, "anon_end": None,
             "fds_start": None, "fds_end": None}

# Gain file texts the tilt trace cycles through: good ones, a missing file,
# and texts the reader must turn away while the last good gain stays.
TILT_GAINS = ['file tilt_para "1500\\n"', "rmfile tilt_para", 'file tilt_para "800"',
              'file tilt_para "bad\\n"', 'file tilt_para ""', 'file tilt_para "  -1200 x"',
              'file tilt_para "1000\\n"', 'file tilt_para "\\x00\\x01"', "rmfile tilt_para"]


def gesture_sample(rng, n):
    """Resting readings with a hand passing every 500 samples, up or down."""
    phase = n % 500
    level = [300, 280]
    if phase < 30:
        first = 0 if (n // 500) % 2 == 0 else 1
        for ch in range(2):
            start = 4 if ch == first else 9
            if start <= phase < start + 14:
                level[ch] += 2500
    return (level[0] + rng.randint(-3, 3), level[1] + rng.randint(-3, 3), 0)


def pulse_sample(rng, n):
    """A 75 beats-per-minute pulse on a slowly drifting level, with a jump now and then."""
    t = n / 83.90291262135922
    base = 3000 + 200 * math.sin(2 * math.pi * t / 600) + (400 if (n // 20000) % 2 else 0)
    v = base + 60 * math.sin(2 * math.pi * 1.25 * t) + rng.randint(-2, 2)
    return (int(v) // 2, int(v) - int(v) // 2, 0)


def tilt_sample(rng, n):
    """Two channels leaning against each other, back and forth."""
    swing = 800 * math.sin(2 * math.pi * n / 3000)
    return (int(2000 + swing) + rng.randint(-2, 2), int(2000 - swing) + rng.randint(-2, 2), 0)


def write_trace(mode, samples, path):
    rng = random.Random(13)
    make = {"gesture": gesture_sample, "pulse": pulse_sample, "tilt": tilt_sample}[mode]
    next_gain, gain_index = 1, 0
    with open(path, "w") as out:
        out.write("# soak trace, %s mode, %d samples\n" % (mode, samples))
        for n in range(1, samples + 1):
            if mode == "tilt" and n == next_gain:
                out.write(TILT_GAINS[gain_index % len(TILT_GAINS)] + "\n")
                gain_index += 1
                next_gain += rng.randint(200, 400)
            out.write("%d,%d,%d\n" % make(rng, n))


def descendants(root):
    """Pids of every process below root, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            found.append(child)
            todo.append(child)
    return found


def daemon_pid(sim_pid):
    for pid in descendants(sim_pid):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "brenvod":
                    return pid
        except OSError:
            pass
    return None


def resources(pid):
    """(VmRSS, RssAnon in kB, open descriptors) of a running process. RssAnon
    is the memory the process itself owns (stack, data, any heap): what a leak
    grows. VmRSS also counts the pages of the binary and libc the kernel has
    mapped so far, which change with the page cache, not with the daemon."""
    sizes = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssAnon"):
                sizes[key] = int(value.split()[0])
    return sizes.get("VmRSS"), sizes.get("RssAnon"), len(os.listdir("/proc/%d/fd" % pid))


def is_csv(line):
    """A -clog line: six digits of elapsed time, then the fields."""
    return line[:6].isdigit() and line[6:7] in (",", b",")


class CsvCounter:
    """Counts the CSV lines of a growing file, reading only what is new."""

    def __init__(self, path):
        self.path, self.offset, self.lines, self.rest = path, 0, 0, b""

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return self.lines
        self.offset += len(data)
        parts = (self.rest + data).split(b"\n")
        self.rest = parts.pop()
        self.lines += sum(1 for line in parts if is_csv(line))
        return self.lines


def quiet_fds(pid):
    """The largest sizes and fewest open descriptors over a few looks: the
    daemon opens and closes its attribute and data files within every sample,
    so a single look may catch one of them open."""
    looks = []
    for _ in range(50):
        looks.append(resources(pid))
        time.sleep(0.001)
    return (max(r for r, _, _ in looks), max(a for _, a, _ in looks), min(f for _, _, f in looks))


def set_property(store, name, value):
    """Writes the host property store the way property_set does: a new file renamed in place."""
    temp = os.path.join(store, ".%s.soak.tmp" % name)
    with open(temp, "w") as f:
        f.write(value + "\n")
    os.rename(temp, os.path.join(store, name))


def run_daemon(mode, samples, lines_due, trace, out, failures):
    option, prop, _ = MODES[mode]
    daemon = [os.path.join(BUILD, "brenvod")] + ([option] if option else []) + ["-clog"]
    cmd = [os.path.join(BUILD, "brenvod-sim"), "--fast", "--transcript", "none", "--no-stop",
           "--timeout", str(120 + samples // 500), "--trace", trace, "-o", out, "--"] + daemon
    row = dict(EMPTY_ROW)
    start = time.monotonic()
    sim = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    counter = CsvCounter(os.path.join(out, "stdout"))
    pid, stopped = None, False
    while sim.poll() is None:
        time.sleep(POLL_SECONDS)
        if pid is None:
            pid = daemon_pid(sim.pid)
            continue
        lines = counter.update()
        try:
            if row["rss_start"] is None and lines >= min(STARTUP_LINES, samples // 2):
                row["rss_start"], row["anon_start"], row["fds_start"] = quiet_fds(pid)
            elif row["rss_start"] is not None and lines >= lines_due and not stopped:
                # Past the trace's end the daemon keeps reading its last sample
                # (--no-stop): the state it ran the whole trace into.
                row["rss_end"], row["anon_end"], row["fds_end"] = quiet_fds(pid)
                set_property(os.path.join(out, "data", "property"), prop, "0")
                stopped = True
        except OSError as e:
            failures.append("cannot read /proc/%d: %s" % (pid, e))
            stopped = True
            set_property(os.path.join(out, "data", "property"), prop, "0")
    row["wall_seconds"] = time.monotonic() - start
    err = sim.stderr.read().decode(errors="replace").strip()
    if sim.returncode != 0:
        failures.append("brenvod-sim exit %d: %s" % (sim.returncode, err))
    if pid is None:
        failures.append("the daemon's process was never seen")
    elif not stopped:
        failures.append("the daemon ended before the trace did")
    return row


def check_outcome(mode, samples, out, failures):
    """The verdict, the exit record and message, and that nothing died on the way."""
    try:
        with open(os.path.join(out, "summary.json")) as f:
            summary = json.load(f)
    except (OSError, ValueError) as e:
        failures.append("no summary.json: %s" % e)
        return
    if summary.get("result") != "clean":
        failures.append("verdict %s: %s" % (summary.get("result"), summary.get("reason")))
    for inst in summary.get("instances", []):
        if inst.get("exit_status") != 0:
            failures.append("instance %s ended %s" % (inst.get("instance"),
                                                     inst.get("exit_status", inst.get("signal"))))
    if summary.get("samples_read", 0) < samples:
        failures.append("only %s samples read" % summary.get("samples_read"))
    record = MODES[mode][2]
    if record is not None:
        with open(os.path.join(out, "data", "misc", record[0]), "rb") as f:
            got = f.read()
        if got[:len(record[1]) + 1] != record[1] + b"\0" or len(got) != 20:
            failures.append("%s holds %r, not the exit record" % (record[0], got))


def runner_lines(mode, trace, failures):
    """The in-process trace runner's CSV lines for the trace (None when it failed)."""
    option = MODES[mode][0]
    runner = [os.path.join(BUILD, "brenvod-trace"), "--quiet"] + ([option] if option else []) + [trace]
    try:
        done = subprocess.run(runner, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        failures.append("cannot run brenvod-trace: %s" % e)
        return None
    if done.returncode != 0:
        failures.append("brenvod-trace exit %d: %s" % (done.returncode,
                                                      done.stderr.decode(errors="replace")))
        return None
    return done.stdout.decode().splitlines()


def compare_csv(want, out, failures):
    """The daemon's CSV lines against the runner's, elapsed field aside. The
    runner's lines end with the last sample read again until the daemon's
    run check; the daemon, left running past that (--no-stop), goes on with
    the same sample, so only its first lines count."""
    with open(os.path.join(out, "stdout"), errors="replace") as f:
        text = f.read().splitlines()
    csv = [line for line in text if is_csv(line)]
    if not text or EXIT_MESSAGE not in text[-2:]:
        failures.append("stdout does not end with %r" % EXIT_MESSAGE)
    for n, (a, b) in enumerate(zip(csv, want), 1):
        if a[6:] != b[6:]:
            failures.append("CSV line %d: daemon %r, runner %r" % (n, a, b))
            break
    if len(csv) < len(want):
        failures.append("the daemon printed %d CSV lines, the runner %d" % (len(csv), len(want)))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in MODES or not sys.argv[2].isdigit() or \
            int(sys.argv[2]) < 10:
        print("usage: soak_run.py gesture|pulse|tilt SAMPLES(>=10) WORKDIR", file=sys.stderr)
        return 2
    mode, samples, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    os.makedirs(work, exist_ok=True)
    trace = os.path.join(work, "%s.trace" % mode)
    out = os.path.join(work, mode)
    write_trace(mode, samples, trace)
    failures = []
    want = runner_lines(mode, trace, failures)
    if want is None:
        row = dict(EMPTY_ROW, wall_seconds=0.0, mode=mode, samples=samples, failures=failures)
        print(json.dumps(row))
        return 1
    if len(want) < samples:
        failures.append("brenvod-trace printed %d lines for %d samples" % (len(want), samples))
    row = run_daemon(mode, samples, len(want), trace, out, failures)
    if row["anon_start"] is not None and row["anon_end"] is not None:
        if row["anon_end"] != row["anon_start"]:
            failures.append("RssAnon %d kB after start-up, %d kB at the end" %
                            (row["anon_start"], row["anon_end"]))
        if row["fds_end"] != row["fds_start"]:
            failures.append("%d descriptors after start-up, %d at the end" %
                            (row["fds_start"], row["fds_end"]))
    elif not failures:
        failures.append("memory and descriptors were not sampled")
    check_outcome(mode, samples, out, failures)
    compare_csv(want, out, failures)
    row.update(mode=mode, samples=samples, failures=failures)
    print(json.dumps(row))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
