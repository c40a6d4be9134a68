// Sensor driver interface: discovery of the "orv_ges" input device and every
// transfer through its sysfs attributes (enable, code, recv, send).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : int32_t { driver_path_size = 4096 };

// The two chip registers the modes change. Their meaning belongs to the chip;
// the daemon only saves, sets and restores them.
enum : int32_t {
    driver_reg_control = 0, // set after the sensor is enabled (pulse, tilt)
    driver_reg_config = 1,  // set before the sensor is enabled (every mode)
};

// Attribute paths, filled once by driver_find_input_device.
extern char enable_path[driver_path_size];
extern char code_path[driver_path_size];
extern char recv_path[driver_path_size];
extern char send_path[driver_path_size];

int32_t driver_find_input_device();

int32_t driver_enable_sensor(int32_t on);
// data: the sample triple, three int32 values.
int32_t driver_get_sensor_data(int32_t *data);
// What driver_get_sensor_data makes of the bytes one read of code gave (size
// of them; only as many as that read asks for count): the values parsed into
// data, and "driver_get_sensor_data: sscanf failed, err=N" on messages
// (nullptr: dropped) when they are not a whole sample. Returns the scanf count.
int32_t driver_take_sample_text(const char *bytes, size_t size, int32_t *data, FILE *messages);
int32_t driver_set_gesture_code(int32_t code);
int32_t driver_get_reg_value(int32_t reg);
int32_t driver_set_reg_value(int32_t reg, int32_t value);
// A mode's set-up of one register: keeps its current value in *saved for the
// exit routine, then writes value. Returns the failed read's negative result
// (saved untouched), or what driver_set_reg_value returned.
int32_t driver_replace_reg_value(int32_t reg, int32_t value, int32_t *saved);
