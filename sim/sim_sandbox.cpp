#include "sim/sim_sandbox.h"

#include <seccomp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sim {

static const char mount_prefix[] = "/tmp/brenvod-sim-";
static const char inside_out[] = "/run/brenvod-sim";

static int run_quiet(const std::vector<std::string> &argv);
static int run_capture(const std::vector<std::string> &argv, std::string &said);
static std::vector<std::string> sandbox_frame();
static std::string shell_quote(const std::string &s);
static std::string instance_suffix(int n);
static std::string sandbox_script(const sandbox_plan &plan);
static bool owner_alive(const std::string &dir);
static std::string unescape_mountinfo(const std::string &s);
static bool unmount(const std::string &path);

static int run_quiet(const std::vector<std::string> &argv)
{
    std::string ignored;
    return run_capture(argv, ignored);
}

// Runs argv with stdout discarded; said gets the first line of its stderr.
static int run_capture(const std::vector<std::string> &argv, std::string &said)
{
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return 127;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return 127;
    }
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(pipefd[1], 2);
        std::vector<char *> c;
        for (auto &a : argv)
            c.push_back((char *)a.c_str());
        c.push_back(nullptr);
        execvp(c[0], c.data());
        _exit(127);
    }
    close(pipefd[1]);
    // Read to the end, keeping the start: a child blocked on a full pipe
    // would never exit.
    char buf[512], rest[512];
    size_t got = 0;
    ssize_t n;
    while ((n = got < sizeof buf ? read(pipefd[0], buf + got, sizeof buf - got)
                                 : read(pipefd[0], rest, sizeof rest)) > 0)
        got += got < sizeof buf ? (size_t)n : 0;
    close(pipefd[0]);
    said.assign(buf, got);
    said = said.substr(0, said.find('\n'));
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string check_environment()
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
    // The probe is the run's own sandbox frame. Binding all of / instead
    // would walk into /tmp, where simulators mount and unmount as they run:
    // one that goes while bwrap remounts it read-only fails the probe.
    std::vector<std::string> probe = sandbox_frame();
    probe.push_back("true");
    std::string said;
    if (run_capture(probe, said) == 0)
        return "";
    std::string why = geteuid() == 0 ? "bwrap cannot create a sandbox here"
                                     : "bwrap cannot create a sandbox: run as root or allow unprivileged user namespaces";
    return said.empty() ? why : why + " (" + said + ")";
}

// glibc's nanosleep() and usleep() both reach the kernel as clock_nanosleep
// on CLOCK_REALTIME; the old nanosleep call is caught too. Other clocks
// (a program's CLOCK_MONOTONIC waits) and every other call are left alone,
// and so are other architectures' calls.
int fast_filter_fd(std::string &error)
{
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (ctx == nullptr) {
        error = "seccomp_init failed";
        return -1;
    }
    int rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ALLOW);
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(0), SCMP_SYS(nanosleep), 0);
    if (rc == 0)
        rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(0), SCMP_SYS(clock_nanosleep), 1,
                              SCMP_A0(SCMP_CMP_EQ, CLOCK_REALTIME));
    int fd = rc == 0 ? memfd_create("brenvod-sim-fast", 0) : -1;
    if (fd >= 0 && (seccomp_export_bpf(ctx, fd) != 0 || lseek(fd, 0, SEEK_SET) != 0)) {
        close(fd);
        fd = -1;
    }
    seccomp_release(ctx);
    if (fd < 0)
        error = std::string("cannot build the seccomp filter: ") + (rc != 0 ? strerror(-rc) : strerror(errno));
    return fd;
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
// A later instance waits for a line on fd 3, which the runner writes after
// the delay: a sleep in here would be cut short by --fast.
static std::string sandbox_script(const sandbox_plan &plan)
{
    std::string cmd = shell_quote(plan.daemon);
    for (auto &a : plan.args)
        cmd += " " + shell_quote(a);
    std::string out = std::string(inside_out) + "/";
    std::string s = "cd / || exit 1\n";
    for (int n = 1; n <= plan.instances; n++) {
        std::string sfx = instance_suffix(n);
        if (n > 1)
            s += "read go <&3\n";
        s += cmd + " >" + out + "stdout" + sfx + " 2>" + out + "stderr" + sfx + " </dev/null 3<&- &\n";
        s += "p" + std::to_string(n) + "=$!; echo $! >" + out + "pid" + sfx + "\n";
    }
    for (int n = 1; n <= plan.instances; n++)
        s += "wait $p" + std::to_string(n) + "; echo $? >" + out + "exit_status" + instance_suffix(n) + "\n";
    return s;
}

// bwrap with its own pids, the host's top-level folders read-only except
// those the sandbox makes its own, and its own /dev, /proc and /tmp: what the
// environment check tries and every run starts from.
static std::vector<std::string> sandbox_frame()
{
    std::vector<std::string> a = {"bwrap", "--unshare-pid"};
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
    a.insert(a.end(), {"--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"});
    return a;
}

std::vector<std::string> sandbox_argv(const sandbox_plan &plan)
{
    std::vector<std::string> a = sandbox_frame();
    a.insert(a.end(), {"--die-with-parent", "--unshare-ipc"});
    if (plan.seccomp_fd >= 0)
        a.insert(a.end(), {"--seccomp", std::to_string(plan.seccomp_fd)});
    std::string drv = plan.mount_dir + "/driver";
    a.insert(a.end(), {"--tmpfs", "/run",
                       "--bind", drv + "/dev/input", "/dev/input", "--bind", drv + "/sys", "/sys",
                       "--bind", plan.data_dir, "/data", "--bind", plan.mount_dir + "/property", "/data/property",
                       "--bind", plan.out, inside_out, "--ro-bind", plan.daemon, plan.daemon, "--chdir", "/",
                       "/bin/sh", "-c", sandbox_script(plan)});
    return a;
}

// Everything the child needs is made before the fork: a request thread may
// hold the allocator's lock at that moment.
pid_t start_sandbox(const std::vector<std::string> &argv, const std::string &log, int gate_fd)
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
    if (gate_fd == 3)
        fcntl(3, F_SETFD, 0);
    else if (gate_fd >= 0)
        dup2(gate_fd, 3);  // the copy does not close on exec
    execvp(c[0], c.data());
    static const char failed[] = "brenvod-sim: cannot run bwrap\n";
    ssize_t ignored = write(2, failed, sizeof failed - 1);
    (void)ignored;
    _exit(127);
}

std::string make_mount_dir(std::string &error)
{
    std::string name = std::string(mount_prefix) + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        error = std::string("mkdtemp: ") + strerror(errno);
        return "";
    }
    return buf.data();
}

// The folder is /tmp/brenvod-sim-PID-XXXXXX; its owner runs while PID is a
// brenvod-sim process.
static bool owner_alive(const std::string &dir)
{
    std::string rest = dir.substr(strlen(mount_prefix));
    int pid = atoi(rest.c_str());
    if (pid <= 0)
        return false;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name == "brenvod-sim";
}

// Mount points in mountinfo escape blanks and backslashes as octal.
static std::string unescape_mountinfo(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() && isdigit((unsigned char)s[i + 1])) {
            out += (char)std::stoi(s.substr(i + 1, 3), nullptr, 8);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

static bool unmount(const std::string &path)
{
    if (geteuid() == 0)
        return umount2(path.c_str(), MNT_DETACH) == 0;
    return run_quiet({"fusermount3", "-u", "-z", path}) == 0;
}

int cleanup_stale_mounts(std::vector<std::string> &report)
{
    std::ifstream info("/proc/self/mountinfo");
    std::string line;
    std::vector<std::string> stale;
    while (std::getline(info, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        point = unescape_mountinfo(point);
        if (line.find(" - fuse.brenvod-sim ") == std::string::npos || point.rfind("/tmp/brenvod-sim", 0) != 0)
            continue;
        struct stat st;
        bool dead_server = stat(point.c_str(), &st) != 0 && errno == ENOTCONN;
        std::string dir = fs::path(point).parent_path();
        bool ours = dir.rfind(mount_prefix, 0) == 0;
        if (dead_server || (ours && !owner_alive(dir)))
            stale.push_back(point);
    }
    int removed = 0;
    for (auto &point : stale) {
        bool ok = unmount(point);
        report.push_back((ok ? "unmounted " : "could not unmount ") + point);
        removed += ok;
        rmdir(point.c_str());
    }
    // Empty folders of gone owners (killed before or after mounting).
    std::error_code ec;
    for (auto &entry : fs::directory_iterator("/tmp", ec)) {
        std::string dir = entry.path();
        if (dir.rfind(mount_prefix, 0) != 0 || owner_alive(dir))
            continue;
        for (const char *sub : {"/driver", "/property"})
            rmdir((dir + sub).c_str());
        if (rmdir(dir.c_str()) == 0)
            report.push_back("removed " + dir);
    }
    return removed;
}

} // namespace sim
