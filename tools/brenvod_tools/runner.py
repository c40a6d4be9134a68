"""Running the daemon's mode code over traces, in one of two ways:

  trace  build/brenvod-trace: the production mode code in process, at full
         speed, many traces per invocation (its stdout is the -clog lines,
         each trace preceded by "# TRACE <path>");
  sim    build/brenvod-sim with build/brenvod: the daemon binary itself on
         the simulated device, one sample per read (slow, one process and
         sandbox per trace).

Both give, per trace, the list of -clog lines the daemon printed.
"""

import os
import signal
import subprocess
import tempfile

from . import paths

MODE_OPTIONS = {"gesture": [], "pulse": ["-pulse"], "tilt": ["-tilt"]}
RUNNERS = ("trace", "sim")
TRACE_BATCH = 200  # traces per brenvod-trace invocation


class RunnerError(Exception):
    pass


def gain_text(milli):
    return None if milli is None else "%d\n" % milli


def run_traces(mode, trace_paths, runner="trace", build_dir=None, gain=None):
    """-clog lines per trace, in order. gain: tilt_para in thousandths for
    every trace (None: no gain file)."""
    if runner == "trace":
        return _run_trace_runner(mode, trace_paths, build_dir, gain)
    if runner == "sim":
        return [_run_sim(mode, p, build_dir, gain) for p in trace_paths]
    raise RunnerError("unknown runner %r (%s)" % (runner, ", ".join(RUNNERS)))


def split_runner_output(text, trace_paths):
    """Splits brenvod-trace's stdout at its "# TRACE <path>" lines. A single
    trace comes without that line: all of the output is its."""
    out = {}
    current = trace_paths[0] if len(trace_paths) == 1 else None
    if current is not None:
        out[current] = []
    for line in text.splitlines():
        if line.startswith("# TRACE "):
            current = line[len("# TRACE "):]
            out[current] = []
        elif current is not None and line and not line.startswith("#"):
            out[current].append(line)
    missing = [p for p in trace_paths if p not in out]
    if missing:
        raise RunnerError("brenvod-trace printed nothing for %s" % missing[0])
    return [out[p] for p in trace_paths]


def _run_trace_runner(mode, trace_paths, build_dir, gain):
    exe = paths.find_binary("brenvod-trace", build_dir)
    if exe is None:
        raise RunnerError("brenvod-trace not found (build it, or use --runner sim)")
    results = []
    for i in range(0, len(trace_paths), TRACE_BATCH):
        batch = trace_paths[i:i + TRACE_BATCH]
        cmd = [exe] + MODE_OPTIONS[mode]
        if mode == "tilt" and gain is not None:
            cmd += ["--gains", "1:%d" % gain]
        proc = subprocess.run(cmd + batch, capture_output=True, text=True)
        if proc.returncode != 0:
            raise RunnerError("%s failed (%d): %s" % (exe, proc.returncode,
                                                      proc.stderr.strip()[-300:]))
        results += split_runner_output(proc.stdout, batch)
    return results


def _run_sim(mode, trace_path, build_dir, gain):
    sim = paths.find_binary("brenvod-sim", build_dir)
    daemon = paths.find_binary("brenvod", build_dir)
    if sim is None or daemon is None:
        raise RunnerError("brenvod-sim and brenvod not found (build them)")
    with tempfile.TemporaryDirectory(prefix="brenvod-run-") as out:
        cmd = [sim, "--out", out, "--trace", trace_path, "--timeout", "600"]
        if mode == "tilt" and gain is not None:
            cmd += ["--file", "tilt_para=%d\\n" % gain]
        cmd += ["--", daemon, "-clog"] + MODE_OPTIONS[mode]
        proc = run_child(cmd)
        if proc.returncode != 0:
            raise RunnerError("%s failed (%d): %s" % (sim, proc.returncode, proc.stderr.strip()))
        with open(os.path.join(out, "stdout"), errors="replace") as f:
            return f.read().splitlines()


def run_child(cmd, grace=15):
    """subprocess.run(cmd, capture_output=True, text=True), except that on
    Ctrl-C the child gets SIGINT and time to clean up (the simulator
    unmounts its filesystems) instead of SIGKILL, which would leave them
    mounted. The KeyboardInterrupt is raised again afterwards."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        out, err = proc.communicate()
    except KeyboardInterrupt:
        proc.send_signal(signal.SIGINT)
        try:
            proc.communicate(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
        raise
    return subprocess.CompletedProcess(cmd, proc.returncode, out, err)
