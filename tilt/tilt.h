// Tilt mode: the routines the daemon frame calls.
#pragma once

#include <cstdint>

int32_t tilt_func_init();
int32_t tilt_func_init_after_enable();
// sample: the sensor_data triple, read only.
int32_t tilt_func_process(const int32_t *sample);
int32_t tilt_func_exit();
