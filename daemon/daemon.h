// Daemon frame: options, start-up, the paced main loop and shut-down.
#pragma once

#include <cstdint>
#include <ctime>

// Operating modes. Every choice by mode treats anything but 2 and 3 as gesture.
enum : int32_t {
    daemon_mode_gesture = 1,
    daemon_mode_pulse = 2,
    daemon_mode_tilt = 3,
};

// Process-wide settings, written by option parsing and read by every mode.
extern int32_t daemon_mode;
extern uint8_t clog_flag;
extern int32_t loop_count;
extern int32_t restart_gesture;

// Pacing state. pace_elapsed_us is the first field of every CSV line.
extern int64_t pace_period_ns;
extern int64_t pace_margin_ns;
extern struct timespec pace_last_time;
extern int64_t pace_elapsed_ns;
extern uint32_t pace_elapsed_us;

// The pid file. A variable so tests can point it into a temporary directory.
extern const char *daemon_pid_path;

// Entry point proper: parses options, runs start-up, the loop and shut-down.
int daemon_main(int argc, char **argv);
void daemon_parse_options(int argc, char **argv);

int32_t daemon_init();
void daemon_chk_dup();
int32_t daemon_write_pid(int32_t pid);
int32_t daemon_chk_run();
void daemon_exit();
// The system property that lets the daemon of this mode run.
const char *daemon_run_property(int32_t mode);

// Writes a fixed-length record at the start of a file, creating it (0777)
// when missing and never truncating it. Returns 0 or the failed open's result.
int32_t daemon_write_record(const char *path, const char *record, int32_t size);

// Truncation toward zero that saturates at the int32 limits; NaN gives 0.
int32_t daemon_double_to_int(double value);

void daemon_set_period(int32_t mode);
// Reads the wall clock and decides whether this cycle sleeps.
int32_t daemon_calc_sleep(struct timespec *request);
// The same decision for a given clock reading, so it can be tested.
int32_t daemon_calc_sleep_at(struct timespec *request, const struct timespec *now);
