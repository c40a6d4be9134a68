// Tilt measurement internals: the angle arithmetic, the tilt mode's state and
// its file helpers, shared by the tilt sources and their tests.
#pragma once

#include <cstdint>

enum : int32_t {
    tilt_history_slots = 12,
    tilt_result_bytes = 20,
    tilt_para_read_bytes = 15,
};

// Everything tilt mode keeps from one sample to the next; tilt_context{} is
// a freshly started process.
struct tilt_context {
    int32_t first_sample = 1; // the next sample sets the bases
    int32_t base0 = 2000;     // channel readings that count as no tilt
    int32_t base1 = 2000;
    int32_t gain = 1000;      // the last good gain, in thousandths
    int32_t saved_reg0 = 0;   // register values before tilt mode changed them
    int32_t saved_reg1 = 0;
    // Weighted angles (3 x arcsine) of the last 12 samples, slot 0 the oldest.
    double history[tilt_history_slots] = {};
};

extern tilt_context tilt_state;

// Pushes the weighted angle of (d0, d1, gain) into history and returns the
// mean of all 12 slots. tilt_calc_angle works on tilt_state.history.
double tilt_calc_angle_on(double *history, int32_t d0, int32_t d1, double gain);
double tilt_calc_angle(int32_t d0, int32_t d1, double gain);

int32_t tilt_value_to_milli(double tilt);

// Rewrites the 20-byte record of tilt_result_path. Returns 0 or the failing
// open's result.
int32_t tilt_write_result(int32_t delta0, int32_t delta1, int32_t tilt_milli);
// The -clog line of one sample; prints nothing while clog is clog_off.
void tilt_clog_print(uint8_t clog, uint32_t elapsed_us, int32_t delta0, int32_t delta1,
                     double tilt);
