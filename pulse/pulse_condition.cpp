// Pulse sample conditioning: deviation from a slowly tracking baseline,
// clamped to +-100 and smoothed by a six-tap weighted average, kept in a ring
// of the last 1024 values for the autocorrelation.
#include "pulse/pulse_internal.h"

// Entry k weighs the history value of age k (age 0 is the newest, slot 5).
const int32_t pulse_fir_weights[pulse_fir_taps] = {8, 6, 5, 4, 3, 1};

static const int32_t pulse_near_limit = 100;
static const int32_t pulse_far_fast_after = 4;
static const int32_t pulse_clamp = 100;

static int32_t pulse_limit_raw(int32_t x)
{
    if (x > pulse_raw_limit)
        return pulse_raw_limit;
    if (x < -pulse_raw_limit)
        return -pulse_raw_limit;
    return x;
}

void pulse_baseline_reset()
{
    pulse_state.baseline.inited = 0;
    pulse_state.baseline.far_count = 0;
}

void pulse_reset()
{
    pulse_state.ring_pos = 0;
    pulse_baseline_reset();
}

// Follows the raw value by 1/16 of the distance while it stays near, and
// faster after a jump (1/10 for four samples, then 1/2) so a new resting
// level is taken up within a few samples instead of a few seconds.
void pulse_baseline_update(int32_t x)
{
    pulse_baseline_state &b = pulse_state.baseline;
    x = pulse_limit_raw(x);
    if (b.inited == 0) {
        b.base = x;
        b.base_x8 = 8 * x;
        b.inited = 1;
    }
    int32_t dev = x - b.base;
    if (dev >= -pulse_near_limit && dev <= pulse_near_limit) {
        b.far_count = 0;
        b.base_x8 = (15 * b.base_x8 + 8 * x) / 16;
    } else {
        if (b.far_count < INT32_MAX) // only "more than four" matters
            b.far_count++;
        if (b.far_count <= pulse_far_fast_after)
            b.base_x8 = (9 * b.base_x8 + 8 * x) / 10;
        else
            b.base_x8 = (b.base_x8 + 8 * x) / 2;
    }
    b.base = b.base_x8 / 8;
}

void pulse_ring_push(int32_t y)
{
    pulse_state.ring[pulse_state.ring_pos] = y;
    pulse_state.ring_pos = (pulse_state.ring_pos + 1) % pulse_ring_size;
}

static int32_t pulse_fir_step(int32_t d)
{
    if (pulse_state.fir_primed == 0) {
        for (int32_t k = 0; k < pulse_fir_taps - 1; k++)
            pulse_state.fir_history[k] = d;
    } else {
        for (int32_t k = 0; k < pulse_fir_taps - 1; k++)
            pulse_state.fir_history[k] = pulse_state.fir_history[k + 1];
    }
    pulse_state.fir_history[pulse_fir_taps - 1] = d;

    int32_t sum = 0;
    int32_t weight_sum = 0;
    for (int32_t age = 0; age < pulse_fir_taps; age++) {
        sum += pulse_fir_weights[age] * pulse_state.fir_history[pulse_fir_taps - 1 - age];
        weight_sum += pulse_fir_weights[age];
    }
    pulse_state.fir_primed = 1;
    return sum / weight_sum;
}

void pulse_condition_sample(int32_t x)
{
    pulse_baseline_update(x);
    int32_t d = pulse_limit_raw(x) - pulse_state.baseline.base;
    if (d >= pulse_clamp)
        d = pulse_clamp;
    if (d < -pulse_clamp)
        d = -pulse_clamp;
    int32_t y = pulse_fir_step(d);
    pulse_ring_push(y);
    pulse_state.last_value = y;
}
