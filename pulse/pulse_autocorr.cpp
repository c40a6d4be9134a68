// Autocorrelation of the newest conditioned values at lags 0..177 with a
// linear taper that favours short lags, and the pick of the pulse period.
#include "pulse/pulse_internal.h"


// The longest window whose oldest lagged value is still inside the ring.
static const int32_t pulse_max_window = pulse_ring_size - (pulse_lag_count - 1);
static const int32_t pulse_value_limit = 100;
// The taper is 1 - lag / (3 * pulse_taper_constant): it would reach zero at
// lag 533.4, three times this constant, so even the longest lag (177) keeps
// two thirds of its weight while shorter periods win near-ties.
static const double pulse_taper_constant = 177.80582524271844;
// Negative, so the taper falls with the lag; 3 sets how slowly.
static const double pulse_taper_divisor = -3.0;
static const double pulse_min_energy = 25.0;
static const double pulse_midpoint_factor = 0.5;

// The window and its lagged tail, newest first, unwrapped from the ring so
// the inner loop is a plain dot product that the compiler can vectorise.
static int16_t pulse_window_values[pulse_max_window + pulse_lag_count];

static void pulse_unwrap_ring(int32_t count)
{
    int32_t slot = pulse_state.ring_pos;
    for (int32_t k = 0; k < count; k++) {
        slot = (slot + pulse_ring_size - 1) % pulse_ring_size;
        int32_t v = pulse_state.ring[slot];
        // Conditioned values never leave +-100; the limit only keeps the
        // 16-bit copy and the int sums safe whatever the ring holds.
        if (v > pulse_value_limit)
            v = pulse_value_limit;
        if (v < -pulse_value_limit)
            v = -pulse_value_limit;
        pulse_window_values[k] = (int16_t)v;
    }
}

// Products of values in +-100 summed over at most 847 terms stay far inside
// an int32 and are exact in double too, so the int sum equals the double
// sum taken in any order.
static int32_t pulse_lag_sum(int32_t n, int32_t lag)
{
    const int16_t *a = pulse_window_values;
    const int16_t *b = pulse_window_values + lag;
    int32_t sum = 0;
    for (int32_t i = 0; i < n; i++)
        sum += (int32_t)a[i] * (int32_t)b[i];
    return sum;
}

void pulse_autocorr(int32_t n)
{
    if (n > pulse_max_window)
        n = pulse_max_window;
    if (n < 1) {
        for (int32_t lag = 0; lag < pulse_lag_count; lag++)
            pulse_state.autocorr_table[lag] = 0.0;
        return;
    }
    pulse_unwrap_ring(n + pulse_lag_count - 1);
    for (int32_t lag = 0; lag < pulse_lag_count; lag++) {
        double mean = (double)pulse_lag_sum(n, lag) / (double)n;
        double t = (double)lag / pulse_taper_divisor;
        t = t + pulse_taper_constant;
        t = t / pulse_taper_constant;
        pulse_state.autocorr_table[lag] = mean * t;
    }
}

// Accepts the highest entry in min_lag..max_lag only if it stands above the
// midpoint between the table's floor and lag 0, and the table dips below
// the midpoint between floor and peak before it: a real periodic signal
// falls away from lag 0 before it comes back at the period.
int32_t pulse_pick_period(int32_t min_lag, int32_t max_lag)
{
    const double *r = pulse_state.autocorr_table;
    if (min_lag < 0 || max_lag >= pulse_lag_count || min_lag > max_lag)
        return -1;
    double r0 = r[0];
    if (r0 < pulse_min_energy)
        return -1;

    double floor = r[0];
    int32_t peak = min_lag;
    for (int32_t lag = 0; lag <= max_lag; lag++) {
        if (r[lag] < floor)
            floor = r[lag];
        if (lag > min_lag && r[lag] > r[peak])
            peak = lag;
    }
    double valley = r[0];
    for (int32_t lag = 0; lag <= peak; lag++) {
        if (r[lag] < valley)
            valley = r[lag];
    }

    if (!(r[peak] > floor + (r0 - floor) * pulse_midpoint_factor))
        return -1;
    if (!(valley < floor + (r[peak] - floor) * pulse_midpoint_factor))
        return -1;
    return peak;
}
