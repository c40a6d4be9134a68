// Tilt measurement internals: the angle arithmetic, the tilt mode's state and
// its file helpers, shared by the tilt sources and their tests.
#pragma once

#include <cstdint>

enum : int32_t {
    tilt_history_slots = 12,
    tilt_result_bytes = 20,
    tilt_para_read_bytes = 15,
};

// Weighted angles (3 x arcsine) of the last 12 samples, slot 0 the oldest.
extern double tilt_history[tilt_history_slots];

// Pushes the weighted angle of (d0, d1, gain) into history and returns the
// mean of all 12 slots. tilt_calc_angle works on tilt_history.
double tilt_calc_angle_on(double *history, int32_t d0, int32_t d1, double gain);
double tilt_calc_angle(int32_t d0, int32_t d1, double gain);

int32_t tilt_value_to_milli(double tilt);

// Tilt mode state.
extern int32_t tilt_first_sample;
extern int32_t tilt_base0;
extern int32_t tilt_base1;
extern int32_t tilt_gain;
extern int32_t tilt_saved_reg0;
extern int32_t tilt_saved_reg1;

// Rewrites the 20-byte record of tilt_result_path. Returns 0 or the failing
// open's result.
int32_t tilt_write_result(int32_t delta0, int32_t delta1, int32_t tilt_milli);
// The -clog line of one sample; prints nothing while clog is clog_off.
void tilt_clog_print(uint8_t clog, uint32_t elapsed_us, int32_t delta0, int32_t delta1,
                     double tilt);
