// brenvod-sim: runs an unmodified daemon binary against the simulated sensor
// driver, inside a bubblewrap sandbox where /dev/input, /sys, /data/misc and
// /data/property are ours, then collects what it did.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/properties.h"
#include "sim/sim_device.h"
#include "sim/sim_text.h"

namespace fs = std::filesystem;
using namespace sim;

static const int exit_unavailable = 77;
static const char inside_out[] = "/run/brenvod-sim";

struct options {
    std::string out = "sim-out";
    std::string daemon;
    std::vector<std::string> args;
    std::string trace_path;
    device_config device;
    std::string run_prop_value = "1";
    bool run_prop_unset = false;
    std::vector<std::pair<std::string, std::string>> props;  // value "\x01" marks unset
    std::string props_dir;
    std::string seed_dir;
    std::vector<std::pair<std::string, std::string>> files;
    bool stop_at_trace_end = true;
    bool stop_by_delete = false;
    double duration = 0;
    double timeout = 60;
    int instances = 1;
    double delay = 0.5;
    bool constant_sample = false;
    bool show = false;
    bool check_only = false;
};

static std::atomic<int> interrupts{0};
static std::atomic<bool> stop_requested{false};
static std::string run_property;
static bool stop_by_delete;

static void usage()
{
    puts("usage: brenvod-sim [options] [--] [DAEMON [ARGS...]]\n"
         "Runs DAEMON (default: brenvod next to this program) against a simulated sensor.\n"
         "  -o, --out DIR        output directory (default sim-out)\n"
         "  --trace FILE         sample trace for the code attribute (default: --scenario idle)\n"
         "  --constant           no trace: the code attribute answers 0,0,0 until stopped\n"
         "  --scenario NAME      the trace scenarios/NAME.trace of the source tree (e.g. idle)\n"
         "  --rate HZ            advance samples in real time (default: one sample per read)\n"
         "  --nodes LIST         input nodes entry=name,... ; name !x: open fails with EACCES\n"
         "                       (default event0=sim-power,event1=!sim-secure,event2=orv_ges)\n"
         "  --layout L           driver | device | platform | none (where the attributes sit)\n"
         "  --reg N=V            initial register value, hex (defaults 0=3, 1=22)\n"
         "  --stuck-reg N=V      register N always reads back V, hex\n"
         "  --run-prop VALUE     the mode's run property before start (default 1)\n"
         "  --no-run-prop        leave the mode's run property unset\n"
         "  --prop NAME=VALUE    set a property before start; --unset-prop NAME removes one\n"
         "  --props DIR          host property store bound at /data/property (default OUT/data/property)\n"
         "  --seed DIR           copy the files of DIR into /data/misc before start\n"
         "  --file NAME=TEXT     create /data/misc/NAME (C escapes allowed)\n"
         "  --no-stop            do not stop the daemon at the end of the trace\n"
         "  --stop-by-delete     stop by deleting the run property instead of setting \"0\"\n"
         "  --duration SEC       stop the daemon after SEC seconds\n"
         "  --timeout SEC        kill everything after SEC seconds (default 60)\n"
         "  --instances N        start N daemons, --delay SEC apart (default 0.5)\n"
         "  --show               print a summary: output, driver writes, files, properties\n"
         "  --check              only check that FUSE and bwrap work here (exit 0 or 77)");
}

static bool parse_reg(const std::string &text, std::map<uint32_t, uint32_t> &into)
{
    unsigned reg = 0, value = 0;
    char extra = 0;
    if (sscanf(text.c_str(), "%x=%x%c", &reg, &value, &extra) != 2)
        return false;
    into[reg] = value;
    return true;
}

static bool parse_nodes(const std::string &text, std::vector<input_node> &nodes)
{
    nodes.clear();
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || item.find('/') != std::string::npos)
            return false;
        input_node node{item.substr(0, eq), item.substr(eq + 1), false};
        if (!node.name.empty() && node.name[0] == '!') {
            node.denied = true;
            node.name.erase(0, 1);
        }
        nodes.push_back(node);
    }
    return true;
}

static bool parse_layout(const std::string &text, attr_layout &layout)
{
    static const std::pair<const char *, attr_layout> names[] = {
        {"driver", attr_layout::driver}, {"device", attr_layout::device},
        {"platform", attr_layout::platform}, {"none", attr_layout::none}};
    for (auto &n : names)
        if (text == n.first) {
            layout = n.second;
            return true;
        }
    return false;
}

static bool split_pair(const std::string &text, std::pair<std::string, std::string> &pair)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    pair = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// A scenario is a trace in the project's scenarios folder, named without
// its .trace ending.
static std::string scenario_path(const std::string &name)
{
    return std::string(BRENVOD_SCENARIO_DIR) + "/" + name + ".trace";
}

// Returns 0 on success, otherwise the exit status to leave with.
static int parse_options(int argc, char **argv, options &o)
{
    o.device.nodes = {{"event0", "sim-power", false}, {"event1", "sim-secure", true},
                      {"event2", "orv_ges", false}};
    o.device.registers = {{0, 0x3}, {1, 0x22}};
    int i = 1;
    auto value = [&](const char *name) -> std::string {
        if (i + 1 >= argc) {
            fprintf(stderr, "brenvod-sim: %s needs a value\n", name);
            exit(1);
        }
        return argv[++i];
    };
    for (; i < argc; i++) {
        std::string a = argv[i];
        std::pair<std::string, std::string> pair;
        bool ok = true;
        if (a == "--") {
            i++;
            break;
        } else if (a == "-h" || a == "--help") {
            usage();
            exit(0);
        } else if (a == "-o" || a == "--out") o.out = value("--out");
        else if (a == "--trace") o.trace_path = value("--trace");
        else if (a == "--scenario") o.trace_path = scenario_path(value("--scenario"));
        else if (a == "--constant") o.constant_sample = true;
        else if (a == "--rate") o.device.rate_hz = atof(value("--rate").c_str()), ok = o.device.rate_hz > 0;
        else if (a == "--nodes") ok = parse_nodes(value("--nodes"), o.device.nodes);
        else if (a == "--layout") ok = parse_layout(value("--layout"), o.device.layout);
        else if (a == "--reg") ok = parse_reg(value("--reg"), o.device.registers);
        else if (a == "--stuck-reg") ok = parse_reg(value("--stuck-reg"), o.device.stuck);
        else if (a == "--run-prop") o.run_prop_value = value("--run-prop");
        else if (a == "--no-run-prop") o.run_prop_unset = true;
        else if (a == "--prop") ok = split_pair(value("--prop"), pair), o.props.push_back(pair);
        else if (a == "--unset-prop") o.props.push_back({value("--unset-prop"), "\x01"});
        else if (a == "--props") o.props_dir = value("--props");
        else if (a == "--seed") o.seed_dir = value("--seed");
        else if (a == "--file") ok = split_pair(value("--file"), pair) && unescape(pair.second, pair.second),
                                o.files.push_back(pair);
        else if (a == "--no-stop") o.stop_at_trace_end = false;
        else if (a == "--stop-by-delete") o.stop_by_delete = true;
        else if (a == "--duration") o.duration = atof(value("--duration").c_str()), ok = o.duration > 0;
        else if (a == "--timeout") o.timeout = atof(value("--timeout").c_str()), ok = o.timeout > 0;
        else if (a == "--instances") o.instances = atoi(value("--instances").c_str()), ok = o.instances >= 1;
        else if (a == "--delay") o.delay = atof(value("--delay").c_str()), ok = o.delay >= 0;
        else if (a == "--show") o.show = true;
        else if (a == "--check") o.check_only = true;
        else if (a.size() > 1 && a[0] == '-') {
            fprintf(stderr, "brenvod-sim: unknown option %s (try --help)\n", a.c_str());
            return 1;
        } else
            break;
        if (!ok) {
            fprintf(stderr, "brenvod-sim: bad value for %s\n", a.c_str());
            return 1;
        }
    }
    if (i < argc) {
        o.daemon = argv[i++];
        o.args.assign(argv + i, argv + argc);
    }
    return 0;
}

// The run property of the mode the daemon will pick from these arguments.
static std::string mode_property(const std::vector<std::string> &args)
{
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
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

static int run_quiet(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> c;
        for (auto &a : argv)
            c.push_back((char *)a.c_str());
        c.push_back(nullptr);
        execvp(c[0], c.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Says why the sandbox can't work here, or returns an empty string.
static std::string check_environment()
{
    if (access("/dev/fuse", F_OK) != 0)
        return "/dev/fuse is missing: FUSE is not available here";
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        // libfuse opens the device itself before it falls back to fusermount3,
        // so a normal user needs it readable and writable (Debian: 0666).
        struct stat st = {};
        stat("/dev/fuse", &st);
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", (unsigned)(st.st_mode & 07777));
        return std::string("/dev/fuse (mode ") + mode + ") is not readable and writable by this user";
    }
    if (geteuid() != 0 && run_quiet({"fusermount3", "-V"}) != 0)
        return "fusermount3 is missing (install fuse3)";
    if (run_quiet({"bwrap", "--version"}) != 0)
        return "bwrap is missing (install bubblewrap)";
    std::vector<std::string> probe = {"bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--proc", "/proc"};
    if (geteuid() != 0)
        probe.push_back("--unshare-user");
    probe.push_back("true");
    if (run_quiet(probe) != 0)
        return geteuid() == 0 ? "bwrap cannot create a sandbox here"
                              : "bwrap cannot create a sandbox: run as root or allow unprivileged user namespaces";
    return "";
}

static void on_signal(int)
{
    interrupts++;
}

static void set_property(const std::string &name, const std::string &value, bool remove)
{
    if (remove)
        unlink((std::string(property_store_dir) + "/" + name).c_str());
    else
        property_set(name.c_str(), value.c_str());
    device_note("setprop", ",\"name\":" + json_string(name) +
                               (remove ? std::string(",\"value\":null") : ",\"value\":" + json_string(value)));
}

// Stops the daemon the way a device does: through its run property.
static void request_stop()
{
    if (stop_requested.exchange(true))
        return;
    set_property(run_property, "0", stop_by_delete);
}

static bool prepare_out(options &o, std::string &error)
{
    std::error_code ec;
    fs::create_directories(o.out, ec);
    o.out = fs::absolute(o.out).lexically_normal().string();
    if (!o.out.empty() && o.out.back() == '/')
        o.out.pop_back();
    // Only what an earlier run left here goes; other files stay.
    fs::remove_all(o.out + "/data", ec);
    for (auto &entry : fs::directory_iterator(o.out, ec)) {
        std::string name = entry.path().filename();
        std::string stem = name.substr(0, name.find_first_of('.', name[0] == '.' ? 1 : 0));
        bool numbered = stem.size() < name.size() &&
                        name.find_first_not_of("0123456789", stem.size() + 1) == std::string::npos;
        for (const char *ours : {"stdout", "stderr", "exit_status", "pid"})
            if (name == ours || (stem == ours && numbered))
                fs::remove(entry.path(), ec);
        for (const char *ours : {"transcript.jsonl", "properties.txt", "sandbox.log", "result"})
            if (name == ours)
                fs::remove(entry.path(), ec);
    }
    fs::create_directories(o.out + "/data/misc", ec);
    if (o.props_dir.empty())
        o.props_dir = o.out + "/data/property";
    fs::create_directories(o.props_dir, ec);
    if (ec) {
        error = "cannot create " + o.props_dir + ": " + ec.message();
        return false;
    }
    o.props_dir = fs::absolute(o.props_dir).lexically_normal().string();
    if (!o.seed_dir.empty()) {
        fs::copy(o.seed_dir, o.out + "/data/misc", fs::copy_options::recursive, ec);
        if (ec) {
            error = "cannot seed from " + o.seed_dir + ": " + ec.message();
            return false;
        }
    }
    for (auto &[name, content] : o.files) {
        std::ofstream f(o.out + "/data/misc/" + name, std::ios::binary);
        f << content;
        if (!f) {
            error = "cannot create /data/misc/" + name;
            return false;
        }
    }
    return true;
}

static std::string shell_quote(const std::string &s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

static std::string instance_suffix(int n)
{
    return n == 1 ? "" : "." + std::to_string(n);
}

// The shell inside starts the instances and records how each one ended.
static std::string sandbox_script(const options &o)
{
    std::string cmd = shell_quote(o.daemon);
    for (auto &a : o.args)
        cmd += " " + shell_quote(a);
    std::string s = "cd / || exit 1\n";
    for (int n = 1; n <= o.instances; n++) {
        std::string out = std::string(inside_out) + "/";
        std::string sfx = instance_suffix(n);
        if (n > 1)
            s += "sleep " + std::to_string(o.delay) + "\n";
        s += cmd + " >" + out + "stdout" + sfx + " 2>" + out + "stderr" + sfx + " </dev/null &\n";
        s += "p" + std::to_string(n) + "=$!; echo $! >" + out + "pid" + sfx + "\n";
    }
    for (int n = 1; n <= o.instances; n++)
        s += "wait $p" + std::to_string(n) + "; echo $? >" + std::string(inside_out) + "/exit_status" +
             instance_suffix(n) + "\n";
    return s;
}

static std::vector<std::string> sandbox_argv(const options &o, const std::string &mnt)
{
    std::vector<std::string> a = {"bwrap", "--die-with-parent", "--unshare-pid", "--unshare-ipc"};
    if (geteuid() != 0)
        a.push_back("--unshare-user");
    static const std::vector<std::string> ours = {"proc", "sys", "dev", "tmp", "run", "data"};
    std::error_code ec;
    for (auto &entry : fs::directory_iterator("/", ec)) {
        std::string name = entry.path().filename();
        if (std::find(ours.begin(), ours.end(), name) != ours.end())
            continue;
        if (entry.is_symlink(ec))
            a.insert(a.end(), {"--symlink", fs::read_symlink(entry.path(), ec).string(), "/" + name});
        else
            a.insert(a.end(), {"--ro-bind-try", "/" + name, "/" + name});
    }
    a.insert(a.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--tmpfs", "/run",
                       "--bind", mnt + "/dev/input", "/dev/input", "--bind", mnt + "/sys", "/sys",
                       "--bind", o.out + "/data", "/data", "--bind", o.props_dir, "/data/property",
                       "--bind", o.out, inside_out, "--ro-bind", o.daemon, o.daemon, "--chdir", "/",
                       "/bin/sh", "-c", sandbox_script(o)});
    return a;
}

// Everything the child needs is made before the fork: the request thread may
// hold the allocator's lock at that moment.
static pid_t start_sandbox(const std::vector<std::string> &argv, const std::string &log)
{
    std::vector<char *> c;
    for (auto &s : argv)
        c.push_back((char *)s.c_str());
    c.push_back(nullptr);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = fork();
    if (pid != 0) {
        if (fd >= 0)
            close(fd);
        return pid;
    }
    setpgid(0, 0);  // the terminal's Ctrl-C is ours to handle, not the daemon's
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    execvp(c[0], c.data());
    static const char failed[] = "brenvod-sim: cannot run bwrap\n";
    write(2, failed, sizeof failed - 1);
    _exit(127);
}

static double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Waits for the sandbox; stops the daemon at the trace's end or after the
// duration, kills everything at the timeout or a second interrupt.
static bool supervise(pid_t pid, const options &o)
{
    auto start = std::chrono::steady_clock::now();
    bool killed = false;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return !killed;
        double elapsed = seconds_since(start);
        if (interrupts.load() == 1 || (o.duration > 0 && elapsed >= o.duration))
            request_stop();
        if (!killed && (interrupts.load() > 1 || elapsed >= o.timeout)) {
            fprintf(stderr, "brenvod-sim: %s, killing the sandbox\n",
                    interrupts.load() > 1 ? "interrupted again" : "timeout");
            device_note("kill", ",\"reason\":" + json_string(interrupts.load() > 1 ? "interrupt" : "timeout"));
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    for (auto &entry : fs::directory_iterator(o.props_dir, ec))
        if (entry.path().filename().string()[0] != '.')
            names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::ofstream out(o.out + "/properties.txt");
    for (auto &name : names) {
        char value[PROPERTY_VALUE_MAX] = {0};
        property_get(name.c_str(), value, "");
        out << name << "=" << value << "\n";
    }
}

static void show(const options &o)
{
    for (int n = 1; n <= o.instances; n++) {
        std::string sfx = instance_suffix(n);
        std::string status = read_file(o.out + "/exit_status" + sfx);
        status.erase(status.find_last_not_of("\n") + 1);
        printf("== daemon output (instance %d, exit status %s) ==\n%s", n, status.c_str(),
               read_file(o.out + "/stdout" + sfx).c_str());
    }
    printf("== driver writes (time s, attribute, bytes, effect) ==\n");
    for (auto &line : device_writes())
        printf("%s\n", line.c_str());
    printf("== files under /data/misc ==\n");
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto &entry : fs::recursive_directory_iterator(o.out + "/data/misc", ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (auto &path : files) {
        std::string bytes = read_file(path);
        printf("%s (%zu bytes): \"%s\"\n", path.lexically_relative(o.out + "/data/misc").c_str(),
               bytes.size(), printable(bytes).c_str());
    }
    printf("== properties ==\n%s", read_file(o.out + "/properties.txt").c_str());
    printf("(all in %s; transcript.jsonl has every driver transfer)\n", o.out.c_str());
}

static void set_initial_properties(const options &o)
{
    if (o.run_prop_unset)
        unlink((std::string(property_store_dir) + "/" + run_property).c_str());
    else
        property_set(run_property.c_str(), o.run_prop_value.c_str());
    for (auto &[name, value] : o.props) {
        if (value == "\x01")
            unlink((std::string(property_store_dir) + "/" + name).c_str());
        else if (property_set(name.c_str(), value.c_str()) != 0)
            fprintf(stderr, "brenvod-sim: cannot set property %s\n", name.c_str());
    }
}

int main(int argc, char **argv)
{
    options o;
    if (int rc = parse_options(argc, argv, o))
        return rc;
    std::string why = check_environment();
    if (!why.empty()) {
        fprintf(stderr, "brenvod-sim: %s\n", why.c_str());
        return exit_unavailable;
    }
    if (o.check_only)
        return 0;
    if (o.daemon.empty())
        o.daemon = self_dir() + "/brenvod";
    std::error_code ec;
    o.daemon = fs::canonical(o.daemon, ec).string();
    if (ec || access(o.daemon.c_str(), X_OK) != 0) {
        fprintf(stderr, "brenvod-sim: no daemon binary to run (%s)\n", ec.message().c_str());
        return 1;
    }
    std::string error;
    if (o.trace_path.empty() && !o.constant_sample)
        o.trace_path = scenario_path("idle");
    if (!o.trace_path.empty() && !trace_load(o.trace_path, o.device.trace, error)) {
        fprintf(stderr, "brenvod-sim: %s\n", error.c_str());
        return 1;
    }
    if (!prepare_out(o, error)) {
        fprintf(stderr, "brenvod-sim: %s\n", error.c_str());
        return 1;
    }
    property_store_dir = o.props_dir.c_str();
    run_property = mode_property(o.args);
    stop_by_delete = o.stop_by_delete;
    set_initial_properties(o);

    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);

    char mnt_template[] = "/tmp/brenvod-sim.XXXXXX";
    if (mkdtemp(mnt_template) == nullptr) {
        perror("brenvod-sim: mkdtemp");
        return 1;
    }
    std::string mnt = mnt_template;
    o.device.transcript_path = o.out + "/transcript.jsonl";
    if (o.stop_at_trace_end)
        o.device.on_consumed = request_stop;
    if (!device_start(o.device, mnt, error)) {
        fprintf(stderr, "brenvod-sim: %s\n", error.c_str());
        rmdir(mnt.c_str());
        return exit_unavailable;
    }
    device_note("start", ",\"wall\":" + std::to_string(time(nullptr)) + ",\"daemon\":" + json_string(o.daemon) +
                             ",\"mount\":" + json_string(mnt) + ",\"instances\":" + std::to_string(o.instances));
    pid_t pid = start_sandbox(sandbox_argv(o, mnt), o.out + "/sandbox.log");
    bool clean = supervise(pid, o);
    device_note("end", clean ? "" : ",\"killed\":true");
    device_stop();
    rmdir(mnt.c_str());
    write_properties(o);
    if (clean && access((o.out + "/exit_status").c_str(), F_OK) != 0) {
        fprintf(stderr, "brenvod-sim: the sandbox did not run the daemon:\n%s",
                read_file(o.out + "/sandbox.log").c_str());
        return 1;
    }
    std::ofstream(o.out + "/result") << (clean ? "ok\n" : "killed\n");
    if (o.show)
        show(o);
    if (interrupts.load() > 0)
        return 130;
    return clean ? 0 : 3;
}
