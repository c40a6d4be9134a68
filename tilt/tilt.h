// Tilt mode: the routines the daemon frame calls.
#pragma once

#include <cstdint>

// The gain file (read on every sample, written by others) and the result file
// (rewritten on every sample). Variables so tests can use temporary files.
extern const char *tilt_para_path;
extern const char *tilt_result_path;

int32_t tilt_func_init();
int32_t tilt_func_init_after_enable();
// sample: the sensor_data triple, read only.
int32_t tilt_func_process(const int32_t *sample);
int32_t tilt_func_exit();
