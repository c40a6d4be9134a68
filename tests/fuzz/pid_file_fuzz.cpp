// The pid file: daemon_chk_dup on any text in it. Nothing may ever be
// signalled at pid 1 or below, at the daemon's own pid, or at a running
// process that is not this program. kill and usleep are wrapped at link
// time (-Wl,--wrap), so no signal is sent and no time is slept for real.
//
// In the input, '@' stands for the pid of a sibling process of this program
// and '^' for the fuzzer's own pid: neither is knowable when a seed is
// written, and both paths must be reached.
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/prctl.h>

#include "daemon/daemon.h"
#include "fuzz_support.h"

extern "C" int __real_kill(pid_t pid, int sig);
extern "C" int __real_usleep(useconds_t usec);

static const int32_t hangup_tries = 101;
static const useconds_t hangup_interval_us = 10000;

static std::string pid_path;
static pid_t sibling = -1;
static char own_comm[64];

// What the wrapped calls saw during one daemon_chk_dup.
static bool armed;
static pid_t signalled = 0;
static int32_t hangups;
static int32_t force_kills;
static int32_t sleeps;

static void read_comm(pid_t pid, char *comm, size_t size);
static pid_t start_sibling();
static std::string pid_text(const uint8_t *data, size_t size);
static long long expected_pid(const std::string &text, bool *found);

extern "C" int __wrap_kill(pid_t pid, int sig)
{
    if (!armed)
        return __real_kill(pid, sig);
    FUZZ_CHECK(pid > 1);
    FUZZ_CHECK(pid != getpid());
    FUZZ_CHECK(sig == SIGHUP || sig == SIGKILL);
    FUZZ_CHECK(signalled == 0 || signalled == pid);
    // A process that runs must be this program; one that does not is fine,
    // the signal then simply fails. All signals of one call go to the same
    // pid, so its name is looked up once.
    static bool running;
    if (signalled == 0) {
        char comm[64];
        read_comm(pid, comm, sizeof comm);
        FUZZ_CHECK(comm[0] == '\0' || strcmp(comm, own_comm) == 0);
        running = comm[0] != '\0';
    }
    signalled = pid;
    if (sig == SIGKILL) {
        force_kills++;
        return 0;
    }
    hangups++;
    // The sibling plays an instance that ignores hangups.
    if (running)
        return 0;
    errno = ESRCH;
    return -1;
}

extern "C" int __wrap_usleep(useconds_t usec)
{
    if (!armed)
        return __real_usleep(usec);
    FUZZ_CHECK(usec == hangup_interval_us);
    sleeps++;
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    pid_path = fuzz_temp_dir() + "/.brenvod_pid";
    daemon_pid_path = pid_path.c_str();
    read_comm(getpid(), own_comm, sizeof own_comm);
    sibling = start_sibling();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text = pid_text(data, size);
    fuzz_write_file(pid_path, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    signalled = 0;
    hangups = force_kills = sleeps = 0;
    armed = true;
    daemon_chk_dup();
    armed = false;

    // The order of daemon_chk_dup: a hangup, a sleep after each one that
    // went through, and a SIGKILL only after 101 of them.
    FUZZ_CHECK(hangups <= hangup_tries && force_kills <= 1);
    if (force_kills == 1)
        FUZZ_CHECK(hangups == hangup_tries && sleeps == hangup_tries);
    else if (hangups > 0)
        FUZZ_CHECK(sleeps == hangups - 1);

    bool found = false;
    long long pid = expected_pid(text.substr(0, 20), &found);
    bool in_range = pid >= INT32_MIN && pid <= INT32_MAX;
    if (!found || (in_range && (pid <= 1 || pid == getpid())))
        FUZZ_CHECK(hangups == 0 && force_kills == 0);
    if (!in_range)
        FUZZ_CHECK(hangups == 0 && force_kills == 0);
    // Another copy of this program that ignores hangups is killed.
    if (found && pid == sibling)
        FUZZ_CHECK(signalled == sibling && force_kills == 1);
    return 0;
}

// The text written to the pid file, placeholders replaced.
static std::string pid_text(const uint8_t *data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '@')
            text += std::to_string(sibling);
        else if (data[i] == '^')
            text += std::to_string(getpid());
        else
            text += (char)data[i];
    }
    return text;
}

// The number "%d\n" finds at the start of text: white space, a sign, digits.
// Out-of-range numbers come back as they are (saturated at the long long
// limits), so the caller can tell them from real pids.
static long long expected_pid(const std::string &text, bool *found)
{
    const char *p = text.c_str();
    while (isspace((unsigned char)*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    long long value = 0;
    *found = isdigit((unsigned char)*p) != 0;
    for (; isdigit((unsigned char)*p); p++)
        value = value > LLONG_MAX / 100 ? LLONG_MAX / 10 : value * 10 + (*p - '0');
    return negative ? -value : value;
}

// The process's name from /proc/PID/comm, or "" when it does not run.
static void read_comm(pid_t pid, char *comm, size_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    comm[0] = '\0';
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    ssize_t n = read(fd, comm, size - 1);
    close(fd);
    comm[n > 0 ? n : 0] = '\0';
}

// A child of this very program that waits until the fuzzer ends.
static pid_t start_sibling()
{
    pid_t parent = getpid();
    pid_t child = fork();
    FUZZ_CHECK(child >= 0);
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        for (;;)
            pause();
    }
    return child;
}
