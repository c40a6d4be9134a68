// Daemon frame: options, start-up, the paced main loop and shut-down. The
// frame looks its mode up once in the table of modes (daemon_modes.h) and
// calls the mode's routines through that row.
#pragma once

#include <cstdint>
#include <ctime>

#include "common/common.h"

struct daemon_mode_entry;

// Operating modes. Every choice by mode treats anything but 2 and 3 as gesture.
enum : int32_t {
    daemon_mode_gesture = 1,
    daemon_mode_pulse = 2,
    daemon_mode_tilt = 3,
};

// The run counter: the run property is polled on every cycle whose count is
// a multiple of daemon_poll_every. The count never grows past
// daemon_loop_count_max + 1: the cycle after that restarts it at
// daemon_loop_count_restart, itself a poll cycle, so the counter can't overflow
// and the poll after 60000 comes at once.
enum : int32_t {
    daemon_poll_every = 10,
    daemon_loop_count_max = 59999,
    daemon_loop_count_restart = 30,
};

// Process-wide settings, written by option parsing and read by the frame.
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

int32_t daemon_init(const daemon_mode_entry *mode);
void daemon_chk_dup();
int32_t daemon_write_pid(int32_t pid);
// Parses the pid file's text ("%d\n"); a number outside int32 is no number.
// Returns 1 with *pid set, otherwise the scanf-style count (0 or -1).
int32_t daemon_parse_pid(const char *text, int32_t *pid);
// Counts one cycle on loop_count; 1 when this cycle polls the run property.
// The trace runner calls it too, so replays end on the daemon's cycle.
int32_t daemon_count_cycle();
int32_t daemon_chk_run(const daemon_mode_entry *mode);
void daemon_exit(const daemon_mode_entry *mode);
// The system property that lets the daemon of this mode run.
const char *daemon_run_property(int32_t mode);

void daemon_set_period(int32_t mode);
void daemon_set_pace(const daemon_mode_entry *mode);
// Reads the wall clock and decides whether this cycle sleeps.
int32_t daemon_calc_sleep(struct timespec *request);
// The same decision for a given clock reading, so it can be tested.
int32_t daemon_calc_sleep_at(struct timespec *request, const struct timespec *now);
