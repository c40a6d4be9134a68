// The sandbox the daemon runs in: bubblewrap with our mounts, an optional
// seccomp filter that turns its sleeps into no-ops, and the clean-up of
// mounts that killed simulators left behind.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sim {

struct sandbox_plan {
    std::string daemon;
    std::vector<std::string> args;
    std::string out;        // host output folder (stdout, pid, exit_status ...)
    std::string data_dir;   // host folder behind /data
    std::string mount_dir;  // MNT: driver/ and property/ are mounted here
    int instances = 1;
    int seccomp_fd = -1;    // -1: the daemon sleeps for real
    int gate_fd = -1;       // read end: one line lets the next instance start
};

// Says why the sandbox can't work here, or returns an empty string.
std::string check_environment();
// A compiled filter on a file descriptor bwrap inherits: nanosleep, and
// clock_nanosleep on CLOCK_REALTIME, return 0 at once. -1 with error.
int fast_filter_fd(std::string &error);
std::vector<std::string> sandbox_argv(const sandbox_plan &plan);
// Starts bwrap in a process group of its own, its output into log.
pid_t start_sandbox(const std::vector<std::string> &argv, const std::string &log, int gate_fd);
// A fresh mount folder whose name carries our pid, so a later run can tell
// whether its owner is gone.
std::string make_mount_dir(std::string &error);
// Unmounts and removes the mount folders of simulators that no longer run;
// returns how many it removed, with a line per folder in report.
int cleanup_stale_mounts(std::vector<std::string> &report);

} // namespace sim
