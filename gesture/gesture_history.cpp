// Channel histories: each channel's excess over its tracker's base on a grid
// of 33 ring entries per sample, so the correlation can resolve delays finer
// than one sample period.
#include "gesture/gesture_detector.h"

#include "common/common.h"

enum : int32_t {
    excess_limit = 65535,
    // Rises up to these margins above the base count as noise.
    pair0_margin = 5,
    pair1_margin = 10,
};

int32_t excess_over_floor(int32_t value, int32_t floor)
{
    if (value < floor)
        return 0;
    // In 64 bits the difference of any two inputs is exact before the clamp.
    int64_t excess = (int64_t)value - floor;
    return excess > excess_limit ? excess_limit : (int32_t)excess;
}

int32_t interpolate_linear(int32_t u0, int32_t u1, int32_t y0, int32_t y1, int32_t u)
{
    // Equal ends need no division (and the caller's grid never has u0 == u1).
    if (y1 == y0)
        return y0;
    // The weighted sum in 64 bits cannot overflow; the quotient lies between
    // y0 and y1 for u within [u0, u1], and equals the 32-bit result wherever
    // that one is defined.
    int64_t sum = (int64_t)y1 * (u - u0) + (int64_t)y0 * (u1 - u);
    return (int32_t)(sum / (u1 - u0));
}

// A value within the margin above the base enters as 0, like one below it.
static int32_t history_entry(int32_t value, int32_t base, int32_t margin)
{
    return excess_over_floor(value, common_add_saturated(base, margin));
}

void history_push(gesture_context *context, int32_t e0, int32_t e1, int32_t e2, int32_t e3)
{
    int32_t w = context->ring_write_index;
    const channel_tracker &t1 = context->tracker1;
    const channel_tracker &t2 = context->tracker2;
    context->history_ring[0][w] = history_entry(e0, t1.base_a, pair0_margin);
    context->history_ring[1][w] = history_entry(e1, t1.base_b, pair0_margin);
    context->history_ring[2][w] = history_entry(e2, t2.base_a, pair1_margin);
    context->history_ring[3][w] = history_entry(e3, t2.base_b, pair1_margin);
    w += 1;
    context->ring_write_index = w >= history_ring_size ? 0 : w;
}

void history_add_sample(gesture_context *context, int32_t x0, int32_t x1, int32_t x2, int32_t x3,
                        int32_t interpolate)
{
    const int32_t x[4] = {x0, x1, x2, x3};
    int32_t *p = context->previous_sample;
    for (int32_t i = 1; i < history_grid; i++) {
        int32_t e[4];
        for (int32_t c = 0; c < 4; c++)
            e[c] = interpolate ? interpolate_linear(0, history_grid, p[c], x[c], i) : x[c];
        history_push(context, e[0], e[1], e[2], e[3]);
    }
    history_push(context, x0, x1, x2, x3);
    for (int32_t c = 0; c < 4; c++)
        p[c] = x[c];
}
