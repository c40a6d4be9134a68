// Pulse mode: the routines the daemon frame calls, and the I/O-free step.
//
// One sample without any file or driver access, as the production loop does
// it (for replaying traces):
//     pulse_state_clear();                            // once, fresh state
//     int32_t x = pulse_sum_channels(sample);         // per sample triple
//     pulse_record_fields record;
//     bool write = pulse_step(x, &record);            // record due on this sample?
//     pulse_clog_print(clog, elapsed_us, x, pulse_state.last_rate, pulse_state.last_value);
// pulse_func_process adds only the result file write (pulse_write_result).
// pulse_clog_print and the state live in pulse/pulse_internal.h.
#pragma once

#include <cstdint>

#include "common/common.h"

// The result file. A variable so tests can point it into a temporary directory.
extern const char *pulse_result_path;

// The fields of one result record "x rate y".
struct pulse_record_fields {
    int32_t x;          // the raw sum of this sample
    int32_t rate_centi; // the latest rate in hundredths of a beat per minute, -100: none
    int32_t y;          // the latest conditioned value
};

// Register 1 before the sensor is enabled, register 0 after; each saved for
// the exit routine. A negative result is a failed register read.
int32_t pulse_func_init(const mode_setup *setup);
int32_t pulse_func_init_after_enable(const mode_setup *setup);
// The frame's per-sample entry: sums the first two values of the triple and
// processes the sum.
int32_t pulse_func_process_sample(const int32_t *sample, uint8_t clog, uint32_t elapsed_us);
// x: the sum of the first two values of the sample triple.
int32_t pulse_func_process(int32_t x, uint8_t clog, uint32_t elapsed_us);
int32_t pulse_func_exit();

int32_t pulse_sum_channels(const int32_t *sample);
// The whole pulse record (pulse_state) back to its process-start state.
void pulse_state_clear();
// What pulse mode's start-up resets: the ring position and the baseline.
void pulse_reset();
// The whole per-sample computation on the pulse state; fills record and says
// whether this sample writes it.
bool pulse_step(int32_t x, pulse_record_fields *record);
