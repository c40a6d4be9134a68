// Gesture mode: the routines the daemon frame calls.
#pragma once

#include <cstdint>

int32_t gesture_func_init();
// sample: the sensor_data triple. Returns the gesture code of this sample.
int32_t gesture_func_process(const int32_t *sample);
void gesture_func_exit();
