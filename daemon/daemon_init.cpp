// Start-up: the gesture hand-over, single instance, banner, pid file, driver
// discovery, pacing and the mode's set-up around enabling the sensor.
#include "daemon/daemon.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "driver/driver.h"
#include "gesture/gesture.h"
#include "platform/properties.h"
#include "pulse/pulse.h"
#include "tilt/tilt.h"

static void daemon_stop_gesture_daemon();
static int32_t daemon_read_pid_file(int32_t *pid);
static int32_t daemon_is_other_instance(int32_t pid);
static int32_t daemon_init_mode();
static int32_t daemon_init_mode_after_enable();

const char *daemon_pid_path = "/data/misc/.brenvod_pid";

static const char daemon_version[] = "1.3.0";
static const int32_t daemon_kill_tries = 101;
static const useconds_t daemon_kill_interval_us = 10000;

int32_t daemon_init()
{
    if (daemon_mode == daemon_mode_pulse)
        daemon_stop_gesture_daemon();
    daemon_chk_dup();
    printf("Orvalent brenvod v%s\n", daemon_version);
    daemon_write_pid((int32_t)getpid());
    driver_find_input_device();
    daemon_set_period(daemon_mode);

    int32_t ret = daemon_init_mode();
    if (ret < 0)
        return ret;
    ret = driver_enable_sensor(1);
    if (ret < 0) {
        printf("driver_enable_sensor failed, ret=%d, exit\n", ret);
        return ret;
    }
    return daemon_init_mode_after_enable();
}

// Pulse mode shares the sensor with nobody: a running gesture daemon is asked
// to stop through its property and is restarted at our orderly shut-down.
static void daemon_stop_gesture_daemon()
{
    char value[PROPERTY_VALUE_MAX] = {0};
    if (property_get("persist.service.orv.gesture", value, nullptr) <= 0 || value[0] == '\0') {
        puts("property_get failed");
        return;
    }
    if (value[0] == '0')
        return;
    puts("brenvod for gesture is running, kill it");
    restart_gesture = 1;
    property_set("persist.service.orv.gesture", "0");
}

void daemon_chk_dup()
{
    int32_t pid = 0;
    if (daemon_read_pid_file(&pid) != 1)
        return;
    if (!daemon_is_other_instance(pid))
        return;

    printf("%s: kill process %d\n", __func__, pid);
    for (int32_t i = 0; i < daemon_kill_tries; i++) {
        if (kill(pid, SIGHUP) != 0)
            return;
        usleep(daemon_kill_interval_us);
    }
    printf("%s: force kill %d\n", __func__, pid);
    kill(pid, SIGKILL);
}

// Returns 1 when the pid file named a pid, otherwise what went wrong.
static int32_t daemon_read_pid_file(int32_t *pid)
{
    int fd = open(daemon_pid_path, O_RDONLY);
    if (fd < 0) {
        printf("open %s failed, err=%d\n", daemon_pid_path, fd);
        return fd;
    }
    char text[21] = {0};
    ssize_t n = read(fd, text, 20);
    close(fd);
    if (n < 0)
        return (int32_t)n;
    text[n] = '\0';
    int count = sscanf(text, "%d\n", pid);
    if (count != 1) {
        printf("%s: sscanf failed, err=%d\n", "daemon_chk_dup", count);
        return count;
    }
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
    char own[64] = {0};
    char other[64] = {0};
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 1;  // gone already: the first signal will tell
    ssize_t n = read(fd, other, sizeof other - 1);
    close(fd);
    fd = open("/proc/self/comm", O_RDONLY);
    ssize_t m = fd < 0 ? -1 : read(fd, own, sizeof own - 1);
    if (fd >= 0)
        close(fd);
    if (n <= 0 || m <= 0 || strcmp(own, other) != 0) {
        printf("daemon_chk_dup: pid %d is not brenvod, not signalled\n", pid);
        return 0;
    }
    return 1;
}

int32_t daemon_write_pid(int32_t pid)
{
    char record[10] = {0};
    snprintf(record, sizeof record, "%d\n", pid);
    return daemon_write_record(daemon_pid_path, record, sizeof record);
}

// Every record the daemon keeps goes whole at offset 0 over the previous one,
// so a reader always finds one complete record at the start of the file;
// bytes after it are left alone.
int32_t daemon_write_record(const char *path, const char *record, int32_t size)
{
    int fd = open(path, O_RDWR | O_CREAT, 0777);
    if (fd < 0) {
        printf("open %s failed, err=%d\n", path, fd);
        return fd;
    }
    ssize_t written = write(fd, record, size);
    (void)written;
    close(fd);
    return 0;
}

static int32_t daemon_init_mode()
{
    int32_t ret;
    if (daemon_mode == daemon_mode_pulse) {
        ret = pulse_func_init();
        if (ret < 0)
            printf("pulse_func_init failed, ret=%d, exit\n", ret);
        return ret < 0 ? ret : 0;
    }
    if (daemon_mode == daemon_mode_tilt) {
        ret = tilt_func_init();
        if (ret < 0)
            printf("tilt_func_init failed, ret=%d, exit\n", ret);
        return ret < 0 ? ret : 0;
    }
    gesture_func_init();
    return 0;
}

static int32_t daemon_init_mode_after_enable()
{
    int32_t ret = 0;
    if (daemon_mode == daemon_mode_pulse) {
        ret = pulse_func_init_after_enable();
        if (ret < 0)
            printf("pulse_func_init_after_enable failed, ret=%d, exit\n", ret);
    } else if (daemon_mode == daemon_mode_tilt) {
        ret = tilt_func_init_after_enable();
        if (ret < 0)
            printf("tilt_func_init_after_enable failed, ret=%d, exit\n", ret);
    }
    return ret < 0 ? ret : 0;
}
