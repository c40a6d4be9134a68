// Pulse mode: the routines the daemon frame calls.
#pragma once

#include <cstdint>

// The result file. A variable so tests can point it into a temporary directory.
extern const char *pulse_result_path;

int32_t pulse_func_init();
int32_t pulse_func_init_after_enable();
// x: the sum of the first two values of the sample triple.
int32_t pulse_func_process(int32_t x);
int32_t pulse_func_exit();
