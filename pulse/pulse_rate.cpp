// Rate estimate: the picked period as beats per minute, range-checked and
// smoothed over the earlier valid estimates. Failed estimates fold into a
// history of their own whose smoothed result is 0 at first and -1 later.
#include "pulse/pulse_internal.h"

#include "common/common.h"
#include "common/sample_rate.h"


// Entry k weighs the history value of age k (age 0 is the newest, slot 5).
// The two newest carry no weight, so a rate shows from two estimates later.
const int32_t pulse_rate_weights[pulse_rate_taps] = {0, 0, 8, 5, 3, 1};

// Beats per minute of a period of one sample.
static const double pulse_rate_constant = 60.0 * sample_rate_hz;
static const double pulse_rate_min = 30.0;
static const double pulse_rate_max = 200.0;

static void pulse_history_push(int32_t *history, int32_t value)
{
    for (int32_t k = 0; k < pulse_rate_taps - 1; k++)
        history[k] = history[k + 1];
    history[pulse_rate_taps - 1] = value;
}

// Weighted sum of the five older slots; the newest enters separately as a
// double term, as it always has.
static int32_t pulse_history_sum(const int32_t *history)
{
    int32_t sum = 0;
    for (int32_t age = 1; age < pulse_rate_taps; age++)
        sum += pulse_rate_weights[age] * history[pulse_rate_taps - 1 - age];
    return sum;
}

static int32_t pulse_weight_sum()
{
    int32_t sum = 0;
    for (int32_t age = 0; age < pulse_rate_taps; age++)
        sum += pulse_rate_weights[age];
    return sum;
}

static double pulse_smooth_valid(double raw)
{
    int32_t v = common_double_to_int(raw);
    if (pulse_state.rate_primed == 0) {
        // The first valid rate stands in for all the earlier ones.
        for (int32_t k = 0; k < pulse_rate_taps; k++)
            pulse_state.rate_history[k] = v;
    } else {
        pulse_history_push(pulse_state.rate_history, v);
    }
    double total = (double)pulse_history_sum(pulse_state.rate_history) + raw * (double)pulse_rate_weights[0];
    int32_t result = common_double_to_int(total) / pulse_weight_sum();
    pulse_state.rate_primed = 1;
    return (double)result;
}

static double pulse_smooth_invalid()
{
    pulse_history_push(pulse_state.invalid_history, -1);
    double total = (double)pulse_history_sum(pulse_state.invalid_history) - (double)pulse_rate_weights[0];
    int32_t result = common_double_to_int(total) / pulse_weight_sum();
    return (double)result;
}

double pulse_rate_smooth(double raw)
{
    if (raw >= pulse_rate_min && raw <= pulse_rate_max)
        return pulse_smooth_valid(raw);
    return pulse_smooth_invalid();
}

double pulse_rate_from_lag(int32_t lag)
{
    // No lag (-1) gives a negative rate; a lag of 0 cannot come from the
    // pick and is kept away from the division.
    double raw = lag > 0 ? pulse_rate_constant / (double)lag : -1.0;
    return pulse_rate_smooth(raw);
}

double pulse_calc_rate()
{
    pulse_autocorr(pulse_window);
    int32_t lag = pulse_pick_period(pulse_min_lag, pulse_max_lag);
    return pulse_rate_from_lag(lag);
}
