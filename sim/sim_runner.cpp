// brenvod-sim: runs an unmodified daemon binary against the simulated sensor
// driver, inside a bubblewrap sandbox where /dev/input, /sys, /data/misc and
// /data/property are ours, then judges how the run ended.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/properties.h"
#include "sim/sim_device.h"
#include "sim/sim_options.h"
#include "sim/sim_sandbox.h"
#include "sim/sim_summary.h"
#include "sim/sim_text.h"

namespace fs = std::filesystem;
using namespace sim;

// Holds the first of SIGINT, SIGTERM or SIGHUP to arrive; compare_exchange in on_signal keeps it
// at that first value, and exit_status_of turns it into 128 plus the signal, e.g. SIGINT (2) gives
// 130.
static std::atomic<int> first_signal{0};
// Counts every caught signal: supervise asks the daemon to stop when it is exactly 1 and kills the
// sandbox once it passes 1.
static std::atomic<int> interrupts{0};
// Makes request_stop act once, although supervise calls it on every poll and the device may call
// it at the trace end too.
static std::atomic<bool> stop_requested{false};
// Set by main from mode_property before the first property write; request_stop and
// set_initial_properties both act on this name.
static std::string run_property;
static bool stop_by_delete;
// One transcript for the whole run: the device writes to it through setup.log, and supervise and
// main add the kill, start and end records.
static transcript run_log;

static int fail(int status, const std::string &message);
static std::string mode_property(const std::vector<std::string> &args);
static std::string self_dir();
static void on_signal(int sig);
static void set_property(const std::string &name, const std::optional<std::string> &value);
static void request_stop();
static bool clear_previous_run(const std::string &out);
static bool seed_misc(const std::string &from, const std::string &misc, std::string &error);
static bool prepare_out(options &o, std::string &error);
static std::string instance_suffix(int n);
static bool supervise(pid_t pid, const options &o, int gate);
static std::string read_file(const std::string &path);
static void write_properties(const options &o);
static void show(const options &o, const json &summary);
static void set_initial_properties(const options &o);
static std::optional<int> read_status(const std::string &path);
static run_facts collect(const options &o, bool killed, double seconds, size_t trace_samples);
static int exit_status_of(run_facts &f, bool killed, bool expect_failure);
static void report_stale_mounts(bool verbose);

static int fail(int status, const std::string &message)
{
    fprintf(stderr, "brenvod-sim: %s\n", message.c_str());
    return status;
}

// The run property of the mode the daemon will pick from these arguments.
static std::string mode_property(const std::vector<std::string> &args)
{
    // Defaults to gesture, and the last of -pulse or -tilt wins: {"-tilt", "-pulse"} gives
    // persist.service.orv.pulse.
    std::string mode = "gesture";
    for (auto &a : args) {
        if (a == "-pulse")
            mode = "pulse";
        if (a == "-tilt")
            mode = "tilt";
    }
    return "persist.service.orv." + mode;
}

static std::string self_dir()
{
    std::error_code ec;
    // If the link cannot be read, the path is empty, its parent is empty, and main's default
    // daemon becomes "/brenvod".
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

static void on_signal(int sig)
{
    int none = 0;
    // Succeeds only while first_signal is still 0, so later signals are counted but do not replace
    // it.
    first_signal.compare_exchange_strong(none, sig);
    interrupts++;
}

// One way to change a property from the runner: in the host store, and
// noted in the transcript and the summary.
static void set_property(const std::string &name, const std::optional<std::string> &value)
{
    // An empty optional removes the property's file from the store folder directly, since
    // property_set always writes a value.
    if (value)
        property_set(name.c_str(), value->c_str());
    else
        unlink((std::string(property_store_dir) + "/" + name).c_str());
    device_runner_property(name, value);
}

// Stops the daemon the way a device does: through its run property.
static void request_stop()
{
    // exchange returns the old flag, so only the first call reaches set_property.
    if (stop_requested.exchange(true))
        return;
    // With --stop-by-delete the run property is removed; otherwise it is set to "0".
    set_property(run_property, stop_by_delete ? std::nullopt : std::optional<std::string>("0"));
}

// Only what an earlier run left here goes; other files stay.
static bool clear_previous_run(const std::string &out)
{
    std::error_code ec;
    // The whole data tree goes, so seeded and written files from the last run cannot leak into
    // this one.
    fs::remove_all(out + "/data", ec);
    for (auto &entry : fs::directory_iterator(out, ec)) {
        std::string name = entry.path().filename();
        std::string stem = name.substr(0, name.find('.'));
        // A name counts as numbered when everything after its first dot is digits: "stderr.2" is
        // removed with the per-instance files, while "stderr.txt" stays.
        bool numbered = stem.size() < name.size() &&
                        name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos;
        for (const char *ours : {"stdout", "stderr", "exit_status", "pid"})
            if (name == ours || (stem == ours && numbered))
                fs::remove(entry.path(), ec);
        for (const char *ours : {"transcript.jsonl", "properties.txt", "sandbox.log", "result", "summary.json"})
            if (name == ours)
                fs::remove(entry.path(), ec);
    }
    return !ec;
}

// Regular files and folders only: a link could make the daemon's writes
// land outside /data/misc.
static bool seed_misc(const std::string &from, const std::string &misc, std::string &error)
{
    std::error_code ec;
    // increment(ec) ends the loop on an error instead of throwing, and the error is reported after
    // the loop.
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        fs::path rel = it->path().lexically_relative(from);
        // symlink_status does not follow links, so a link is reported as a symlink and falls into
        // the error branch rather than being copied as its target.
        auto type = it->symlink_status(ec).type();
        if (type == fs::file_type::directory)
            fs::create_directories(misc / rel, ec);
        else if (type == fs::file_type::regular)
            fs::copy_file(it->path(), misc / rel, fs::copy_options::overwrite_existing, ec);
        else {
            error = "cannot seed from " + from + ": " + rel.string() + " is not a regular file or folder";
            return false;
        }
    }
    if (ec)
        error = "cannot seed from " + from + ": " + ec.message();
    return !ec;
}

static bool prepare_out(options &o, std::string &error)
{
    std::error_code ec;
    fs::create_directories(o.out, ec);
    // The folder is created first so it exists when made absolute. "out/" normalizes to
    // "/abs/out/", and the trailing slash is dropped so that out + "/data" never holds "//".
    o.out = fs::absolute(o.out).lexically_normal().string();
    if (!o.out.empty() && o.out.back() == '/')
        o.out.pop_back();
    if (!clear_previous_run(o.out)) {
        error = "cannot clear " + o.out;
        return false;
    }
    std::string misc = o.out + "/data/misc";
    fs::create_directories(misc, ec);
    // Unless a property folder was given, the store lives under out/data/property.
    std::string props = o.props_dir.value_or(o.out + "/data/property");
    fs::create_directories(props, ec);
    if (ec) {
        error = "cannot create " + props + ": " + ec.message();
        return false;
    }
    // Stored as an absolute path because main points property_store_dir and the device's property
    // folder at it.
    o.props_dir = fs::absolute(props).lexically_normal().string();
    if (o.seed_dir && !seed_misc(*o.seed_dir, misc, error))
        return false;
    // Written after seeding, so a given file replaces a seeded one with the same name.
    for (auto &[name, content] : o.files) {
        std::ofstream f(misc + "/" + name, std::ios::binary);
        f << content;
        if (!f) {
            error = "cannot create /data/misc/" + name;
            return false;
        }
    }
    return true;
}

static std::string instance_suffix(int n)
{
    // Instance 1 uses plain names and instance n uses ".n", as the sandbox script does: instance 3
    // writes stdout.3, pid.3 and exit_status.3.
    return n == 1 ? "" : "." + std::to_string(n);
}

static double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Waits for the sandbox; lets the later instances start, one per --delay;
// stops the daemon after the duration or at a first interrupt; kills
// everything at the timeout or a second interrupt. Returns whether it killed.
static bool supervise(pid_t pid, const options &o, int gate)
{
    auto start = std::chrono::steady_clock::now();
    bool killed = false;
    // Instance 1 starts without waiting on the gate, so one instance counts as started from the
    // beginning.
    int started = 1;
    for (;;) {
        int status = 0;
        // WNOHANG polls without blocking; the loop ends only once the sandbox process has been
        // reaped, even after a kill.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return killed;
        double elapsed = seconds_since(start);
        // Instance n+1 is released once elapsed reaches delay times n: with a delay of 0.5,
        // instance 2 starts at 0.5 s and instance 3 at 1.0 s.
        if (started < o.instances && elapsed >= o.delay * started) {
            // Each newline lets one "read go <&3" in the sandbox script return.
            ssize_t ignored = write(gate, "\n", 1);
            (void)ignored;
            started++;
        }
        if (interrupts.load() == 1 || (o.duration && elapsed >= *o.duration))
            request_stop();
        // killed stops the kill from repeating while the loop waits for the sandbox to be reaped.
        if (!killed && (interrupts.load() > 1 || elapsed >= o.timeout)) {
            const char *why = interrupts.load() > 1 ? "interrupted again" : "time limit";
            fprintf(stderr, "brenvod-sim: %s, killing the sandbox\n", why);
            run_log.write({{"op", "kill"}, {"path", ""}, {"pid", 0}, {"reason", why}});
            // A negative pid signals the process group that start_sandbox creates with setpgid;
            // the direct kill reaches the sandbox process even if its group is not set up yet.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
        }
        // The 2 ms poll bounds how late a delay, duration or timeout can act.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

static std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

static void write_properties(const options &o)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &entry : fs::directory_iterator(*o.props_dir, ec))
        if (entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::ofstream out(o.out + "/properties.txt");
    for (auto &name : names) {
        char value[PROPERTY_VALUE_MAX] = {0};
        // Each value is read back through property_get, with "" when it cannot be read.
        property_get(name.c_str(), value, "");
        out << name << "=" << value << "\n";
    }
}

static void show(const options &o, const json &summary)
{
    // Only each instance's stdout is echoed; its stderr stays in the output folder.
    for (int n = 1; n <= o.instances; n++) {
        std::string sfx = instance_suffix(n);
        printf("== daemon output (instance %d) ==\n", n);
        fflush(stdout);
        std::ifstream in(o.out + "/stdout" + sfx, std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            printf("%s\n", line.c_str());
    }
    printf("== driver writes (time s, attribute, bytes, effect) ==\n");
    size_t left_out = 0;
    // device_write_lines returns a limited list and sets left_out to the number of lines it did
    // not return.
    for (auto &line : device_write_lines(left_out))
        printf("%s\n", line.c_str());
    if (left_out > 0)
        printf("... and %zu more (transcript.jsonl has them all)\n", left_out);
    printf("== files under /data/misc ==\n");
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto &entry : fs::recursive_directory_iterator(o.out + "/data/misc", ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto &path : files) {
        std::string bytes = read_file(path);
        printf("%s (%zu bytes): \"%s\"\n", path.lexically_relative(o.out + "/data/misc").c_str(), bytes.size(),
               printable(bytes).c_str());
    }
    printf("== properties ==\n%s", read_file(o.out + "/properties.txt").c_str());
    printf("%s", summary_text(summary).c_str());
    printf("(all in %s; summary.json, transcript.jsonl)\n", o.out.c_str());
}

static void set_initial_properties(const options &o)
{
    // When the run property is to be left unset, its file is removed, so a value left in a given
    // props folder does not reach the daemon.
    if (o.run_prop)
        property_set(run_property.c_str(), o.run_prop->c_str());
    else
        unlink((std::string(property_store_dir) + "/" + run_property).c_str());
    // Applied in command-line order, so a later entry for the same name wins.
    for (auto &[name, value] : o.props) {
        if (!value)
            unlink((std::string(property_store_dir) + "/" + name).c_str());
        else if (property_set(name.c_str(), value->c_str()) != 0)
            fprintf(stderr, "brenvod-sim: cannot set property %s\n", name.c_str());
    }
}

static std::optional<int> read_status(const std::string &path)
{
    std::ifstream f(path);
    int status = 0;
    // A missing or non-numeric file gives none, and an instance with no pid file gets pid 0 below.
    if (!(f >> status))
        return std::nullopt;
    return status;
}

// How each instance ended and what the driver and files were left with.
static run_facts collect(const options &o, bool killed, double seconds, size_t trace_samples)
{
    run_facts f;
    std::map<int, size_t> by_pid;
    device_inspect([&](const driver_model &m) {
        f.registers_start = m.registers_at_start();
        f.registers_end = m.registers();
        f.enabled = m.enabled();
        f.code_reads = m.code_reads();
        f.gesture_counts = m.gesture_counts();
        f.gesture_events = m.gesture_events();
        by_pid = m.reads_by_pid();
    });
    std::map<int, size_t> by_inner;
    // The driver counts reads by host pid; mapping them to pids inside the sandbox's own pid
    // namespace lets them match the pid files that the inner shell writes.
    for (auto &[host, n] : by_pid)
        by_inner[device_inner_pid(host)] += n;
    for (int n = 1; n <= o.instances; n++) {
        std::string sfx = instance_suffix(n);
        instance_facts i;
        i.pid = read_status(o.out + "/pid" + sfx).value_or(0);
        std::optional<int> status = read_status(o.out + "/exit_status" + sfx);
        // The shell reports a signal as 128 plus its number: 137 becomes signal 9, while 0 to 128
        // are kept as exit codes.
        if (status && *status > 128)
            i.outcome.signal = *status - 128;  // the shell's way of saying "ended by a signal"
        else
            i.outcome.exit_code = status;
        // Pid 0 means the pid file was missing, so no reads are credited.
        i.samples = i.pid != 0 ? by_inner[i.pid] : 0;
        i.csv_lines = count_csv_lines(o.out + "/stdout" + sfx, i.outcome.init_failed);
        f.instances.push_back(i);
    }
    f.changes = device_property_changes();
    f.directives = device_directives();
    for (const char *name : {"pulse_res", "tilt_res"}) {
        std::string path = o.out + "/data/misc/" + name;
        if (access(path.c_str(), F_OK) == 0)
            f.records[name] = read_file(path);
    }
    // Samples are reported only when a trace was used; with constant samples the field is left
    // out.
    f.trace_samples = o.trace_path ? std::optional<size_t>(trace_samples) : std::nullopt;
    f.expect_failure = o.expect_failure;
    f.fast = o.fast;
    f.rate_hz = o.device.rate_hz;
    f.seconds = seconds;
    std::vector<instance_outcome> outcomes;
    for (auto &i : f.instances)
        outcomes.push_back(i.outcome);
    // A killed run fails without being judged on its registers.
    f.judged = killed ? verdict{false, "time limit reached, the sandbox was killed"}
                      : judge(outcomes, f.registers_start, f.registers_end, f.enabled);
    return f;
}

static int exit_status_of(run_facts &f, bool killed, bool expect_failure)
{
    // A caught signal decides the exit status before the kill and the verdict do.
    if (first_signal.load() != 0) {
        f.result = "interrupted";
        return 128 + first_signal.load();
    }
    if (killed) {
        f.result = "time limit";
        return exit_time_limit;
    }
    f.result = f.judged.ok ? "clean" : "failed";
    // --expect-failure swaps the meaning of the verdict: a failed verdict then exits 0, and a
    // clean one exits 1.
    return f.judged.ok != expect_failure ? exit_clean : exit_failed;
}

static void report_stale_mounts(bool verbose)
{
    std::vector<std::string> report;
    cleanup_stale_mounts(report);
    for (auto &line : report)
        fprintf(stderr, "brenvod-sim: %s (left by a simulator that is gone)\n", line.c_str());
    // Only --cleanup says so when nothing was found; normal runs stay quiet.
    if (verbose && report.empty())
        fprintf(stderr, "brenvod-sim: no stale mounts\n");
}

int main(int argc, char **argv)
{
    options o;
    std::string error;
    // A status with an empty error, e.g. 0 after --help, is returned without a message.
    if (std::optional<int> rc = parse_options(argc, argv, o, error))
        return error.empty() ? *rc : fail(*rc, error + " (try --help)");
    if (o.cleanup_only) {
        report_stale_mounts(true);
        return exit_clean;
    }
    // Checked before the output folder is touched, so an unusable host leaves it as it was.
    std::string why = check_environment();
    if (!why.empty())
        return fail(exit_unavailable, why);
    if (o.check_only)
        return exit_clean;
    // Mounts left by gone simulators are cleared before this run makes its own.
    report_stale_mounts(false);
    if (o.daemon.empty())
        o.daemon = self_dir() + "/brenvod";
    std::error_code ec;
    // canonical resolves links and relative paths; bwrap binds the daemon read-only at this same
    // path inside the sandbox.
    o.daemon = fs::canonical(o.daemon, ec).string();
    if (ec || access(o.daemon.c_str(), X_OK) != 0)
        return fail(exit_usage, "no daemon binary to run (" + ec.message() + ")");
    // Without a trace or --constant-sample, the idle scenario trace is used.
    if (!o.trace_path && !o.constant_sample)
        o.trace_path = std::string(BRENVOD_SCENARIO_DIR) + "/idle.trace";
    trace_reader trace;
    if (o.trace_path && !trace.open_file(*o.trace_path, error))
        return fail(exit_usage, error);
    if (!prepare_out(o, error))
        return fail(exit_usage, error);
    // property_store_dir points into o.props_dir's buffer, so o.props_dir must not be changed
    // after this.
    property_store_dir = o.props_dir->c_str();
    run_property = mode_property(o.args);
    stop_by_delete = o.stop_by_delete;
    set_initial_properties(o);

    // The handlers only record the signal; supervise does the stopping and killing.
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);

    // The folder name carries this runner's pid, which cleanup_stale_mounts uses to tell whether
    // its owner is still alive.
    std::string mnt = make_mount_dir(error);
    if (mnt.empty())
        return fail(exit_failed, error);
    if (!run_log.open(o.out + "/transcript.jsonl", o.transcript, error))
        return fail(exit_usage, error);
    device_setup setup;
    setup.config = o.device;
    setup.trace = o.trace_path ? &trace : nullptr;
    setup.misc_dir = o.out + "/data/misc";
    setup.props_dir = *o.props_dir;
    setup.log = &run_log;
    // With stop-at-trace-end, the device calls request_stop once the trace has been consumed.
    if (o.stop_at_trace_end)
        setup.on_consumed = request_stop;
    // If the device cannot start, the empty mount folder is removed before leaving.
    if (!device_start(setup, mnt, error)) {
        rmdir(mnt.c_str());
        return fail(exit_unavailable, error);
    }
    run_log.write({{"op", "start"}, {"path", ""}, {"pid", 0}, {"wall", time(nullptr)}, {"daemon", o.daemon},
                   {"mount", mnt}, {"instances", o.instances}, {"fast", o.fast}});
    // Only --fast builds the filter that makes realtime sleeps return at once; bwrap gets its fd
    // through --seccomp.
    int seccomp_fd = o.fast ? fast_filter_fd(error) : -1;
    int gate[2] = {-1, -1};
    // An empty error means the pipe failed, since fast_filter_fd fills error whenever it fails.
    if ((o.fast && seccomp_fd < 0) || pipe2(gate, O_CLOEXEC) != 0) {
        device_stop();
        rmdir(mnt.c_str());
        return fail(exit_failed, error.empty() ? std::string("pipe: ") + strerror(errno) : error);
    }
    sandbox_plan plan{o.daemon, o.args, o.out, o.out + "/data", mnt, o.instances, seccomp_fd, gate[0]};
    auto started = std::chrono::steady_clock::now();
    pid_t pid = start_sandbox(sandbox_argv(plan), o.out + "/sandbox.log", gate[0]);
    // After the fork only the sandbox holds the read end, and start_sandbox gives it fd 3 there.
    close(gate[0]);
    if (seccomp_fd >= 0)
        close(seccomp_fd);
    // supervise writes the gate lines to the pipe's write end.
    bool killed = supervise(pid, o, gate[1]);
    close(gate[1]);
    double seconds = seconds_since(started);
    run_log.write({{"op", "end"}, {"path", ""}, {"pid", 0}, {"killed", killed}});
    // properties.txt is written before the check below, so it exists even when the sandbox failed.
    write_properties(o);
    // No exit_status file after a run that was not killed means the inner script never recorded
    // instance 1, so the sandbox log is shown instead.
    if (!killed && access((o.out + "/exit_status").c_str(), F_OK) != 0) {
        device_stop();
        rmdir(mnt.c_str());
        run_log.close();
        return fail(exit_failed, "the sandbox did not run the daemon:\n" + read_file(o.out + "/sandbox.log"));
    }
    run_facts facts = collect(o, killed, seconds, trace.samples());
    int status = exit_status_of(facts, killed, o.expect_failure);
    facts.exit_status = status;
    json summary = summary_json(facts);
    // summary.json and result are written before --show prints anything.
    std::ofstream(o.out + "/summary.json") << summary.dump(2) << "\n";
    std::ofstream(o.out + "/result") << facts.result << "\n";
    if (o.show)
        show(o, summary);
    // The device is stopped only after show, which reads its driver write list.
    device_stop();
    rmdir(mnt.c_str());
    run_log.close();
    // In expect-failure mode a clean verdict lands here as exit_failed, which is why the message
    // depends on judged.ok.
    if (status == exit_failed)
        fprintf(stderr, "brenvod-sim: %s\n",
                facts.judged.ok ? "the run ended cleanly, but --expect-failure was given"
                                : ("run failed: " + facts.judged.reason).c_str());
    else if (o.expect_failure && status == exit_clean)
        fprintf(stderr, "brenvod-sim: failed as expected: %s\n", facts.judged.reason.c_str());
    return status;
}
