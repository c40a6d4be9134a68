// Single instance: the pid file names the daemon that ran last. A copy that
// still runs is asked to stop (SIGHUP, then SIGKILL) before this one starts.
#include "daemon/daemon.h"

#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static int32_t daemon_read_pid_file(int32_t *pid);
static int32_t daemon_is_other_instance(int32_t pid);
static bool daemon_same_program(int32_t pid);

const char *daemon_pid_path = "/data/misc/.brenvod_pid";

enum : int32_t {
    daemon_kill_tries = 101,
    daemon_pid_read_bytes = 20,
    daemon_pid_record_bytes = 10,
};
static const useconds_t daemon_kill_interval_us = 10000;

void daemon_chk_dup()
{
    int32_t pid = 0;
    if (daemon_read_pid_file(&pid) != 1)
        return;
    if (!daemon_is_other_instance(pid))
        return;

    printf("daemon_chk_dup: kill process %d\n", pid);
    for (int32_t i = 0; i < daemon_kill_tries; i++) {
        if (kill(pid, SIGHUP) != 0)
            return;
        usleep(daemon_kill_interval_us);
    }
    printf("daemon_chk_dup: force kill %d\n", pid);
    kill(pid, SIGKILL);
}

// Returns 1 when the pid file named a pid, otherwise what went wrong.
static int32_t daemon_read_pid_file(int32_t *pid)
{
    int fd = common_open_data_file(daemon_pid_path, O_RDONLY, 0);
    if (fd < 0) {
        printf("open %s failed, err=%d\n", daemon_pid_path, fd);
        return fd;
    }
    char text[daemon_pid_read_bytes + 1] = {0};
    int32_t n = common_read_text(fd, text, daemon_pid_read_bytes);
    if (n < 0)
        return n;
    int32_t count = daemon_parse_pid(text, pid);
    if (count != 1) {
        printf("daemon_chk_dup: sscanf failed, err=%d\n", count);
        return count;
    }
    return 1;
}

// What "%d" would take: leading white space, a sign, digits; anything after
// the digits is ignored. Accumulated in int64 and checked digit by digit, so
// a number outside int32 is refused instead of wrapping. An empty or
// all-blank text gives -1 (end of input), other non-numbers 0, as sscanf does.
int32_t daemon_parse_pid(const char *text, int32_t *pid)
{
    const char *p = text;
    while (isspace((unsigned char)*p))
        p++;
    if (*p == '\0')
        return -1;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    if (!isdigit((unsigned char)*p))
        return 0;
    int64_t value = 0;
    for (; isdigit((unsigned char)*p); p++) {
        value = value * 10 + (*p - '0');
        if (value > (int64_t)INT32_MAX + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    *pid = (int32_t)value;
    return 1;
}

// A pid file outlives its daemon, and pids get reused. Only another running
// copy of this program is signalled, never ourselves, init or a group.
static int32_t daemon_is_other_instance(int32_t pid)
{
    if (pid <= 1 || pid == (int32_t)getpid()) {
        printf("daemon_chk_dup: pid %d is not another instance, not signalled\n", pid);
        return 0;
    }
    if (!daemon_same_program(pid)) {
        printf("daemon_chk_dup: pid %d is not brenvod, not signalled\n", pid);
        return 0;
    }
    return 1;
}

// Compares the command names; a process gone already counts as ours, and the
// first signal will tell.
static bool daemon_same_program(int32_t pid)
{
    char own[64] = {0};
    char other[64] = {0};
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return true;
    ssize_t n = read(fd, other, sizeof other - 1);
    close(fd);
    fd = open("/proc/self/comm", O_RDONLY);
    ssize_t m = fd < 0 ? -1 : read(fd, own, sizeof own - 1);
    if (fd >= 0)
        close(fd);
    return n > 0 && m > 0 && strcmp(own, other) == 0;
}

int32_t daemon_write_pid(int32_t pid)
{
    char record[daemon_pid_record_bytes] = {0};
    snprintf(record, sizeof record, "%d\n", pid);
    return common_write_record(daemon_pid_path, record, sizeof record);
}
