// Tilt mode: the routines the daemon frame calls, the gain file reader and
// the I/O-free step.
//
// One sample without any file or driver access, as the production loop does
// it (for replaying traces):
//     tilt_reset();                          // once, fresh state
//     tilt_fields f;
//     tilt_step(sample, gain, &f);           // gain in thousandths
//     tilt_clog_print(clog, elapsed_us, f.delta0, f.delta1, f.tilt);
// tilt_func_process adds the gain file read before the step (keeping the
// last good gain, tilt_state.gain) and the result record after it. A replay
// that stands in for the file passes its bytes to
// tilt_take_gain_text(..., &tilt_state.gain, ...), or calls
// tilt_report_gain_open_failed while the file is missing.
// tilt_clog_print and the state live in tilt/tilt_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/common.h"

// The gain file (read on every sample, written by others) and the result file
// (rewritten on every sample). Variables so tests can use temporary files.
extern const char *tilt_para_path;
extern const char *tilt_result_path;

// The fields of one result record and CSV line.
struct tilt_fields {
    int32_t delta0;
    int32_t delta1;
    double tilt;
    int32_t tilt_milli;
};

// Register 1 before the sensor is enabled, register 0 after; each saved for
// the exit routine. A negative result is a failed register read.
int32_t tilt_func_init(const mode_setup *setup);
int32_t tilt_func_init_after_enable(const mode_setup *setup);
// sample: the sample triple, read only; clog and elapsed_us feed the CSV line.
int32_t tilt_func_process(const int32_t *sample, uint8_t clog, uint32_t elapsed_us);
int32_t tilt_func_exit();

// Reads the gain, in thousandths, from tilt_para_path into *gain. Returns 1
// on success; otherwise the failing open's or read's result or the parse
// count (0, or -1 for an empty text), leaving *gain unchanged. The file is
// never read through a symbolic link, nor when it is not a regular file.
int32_t driver_get_tilt_data(int32_t *gain);
// What driver_get_tilt_data makes of the gain file's bytes (size of them;
// only as many as its read asks for count): the gain into *gain, or
// "driver_get_tilt_data: sscanf failed, err=N" on messages (nullptr: dropped)
// with *gain unchanged. Returns the parse count.
int32_t tilt_take_gain_text(const char *bytes, size_t size, int32_t *gain, FILE *messages);
// Its message for a gain file that can't be opened; fd: the open's result.
void tilt_report_gain_open_failed(int32_t fd, FILE *messages);

// The whole tilt record (tilt_state) back to its process-start state: first
// sample pending, gain 1000, empty angle history.
void tilt_reset();
// Deltas against the first reading, the angle for gain and its thousandths.
void tilt_step(const int32_t *sample, int32_t gain, tilt_fields *fields);
