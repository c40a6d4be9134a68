// Tilt angle: the normalised difference of the scaled channel 1 and channel 0,
// turned into an arcsine and averaged over the last 12 samples.
#include "tilt/tilt_internal.h"

#include "common/common.h"

#include <cmath>

static double tilt_ratio(int32_t d0, int32_t d1, double gain);

// The tilt value in thousandths, as the result file carries it.
int32_t tilt_value_to_milli(double tilt)
{
    return common_double_to_int(tilt * 1000.0);
}

// x = (t - d0) / (t + d0), formed as two quotients so that n = 0 gives an
// infinity (clamped below) and 0 / 0 gives a NaN (passed on).
static double tilt_ratio(int32_t d0, int32_t d1, double gain)
{
    int32_t t = common_double_to_int((double)d1 * gain);
    // The sum wraps modulo 2^32, like the 32-bit hardware sum it stands for.
    int32_t n = (int32_t)((uint32_t)t + (uint32_t)d0);
    double x = (double)t / (double)n - (double)d0 / (double)n;
    if (x > 1.0)
        x = 1.0;
    else if (x < -1.0)
        x = -1.0;
    return x;
}

double tilt_calc_angle_on(double *history, int32_t d0, int32_t d1, double gain)
{
    double v = std::asin(tilt_ratio(d0, d1, gain)) * 3.0;
    for (int32_t i = 0; i < tilt_history_slots - 1; i++)
        history[i] = history[i + 1];
    history[tilt_history_slots - 1] = v;

    // Oldest first, then the new value, always over all 12 slots: slots not
    // yet written count as 0.0 while the history fills.
    double sum = 0.0;
    for (int32_t i = 0; i < tilt_history_slots - 1; i++)
        sum += history[i];
    sum += v;
    return sum / 12.0;
}

double tilt_calc_angle(int32_t d0, int32_t d1, double gain)
{
    return tilt_calc_angle_on(tilt_state.history, d0, d1, gain);
}
