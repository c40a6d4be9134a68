// Literal cross-correlation of a channel pair, written as plainly as possible:
// nested loops over the shifts and products, ring positions taken modulo the
// ring size on every access, wrapping 32-bit arithmetic. The production
// routine must agree with it bit for bit.
#pragma once

#include <cstdint>

#include "gesture/gesture_detector.h"

namespace gesture_reference {

inline int32_t ring_at(const int32_t *ring, int32_t position)
{
    int32_t p = position % history_ring_size;
    if (p < 0)
        p += history_ring_size;
    return ring[p];
}

inline int32_t score(uint32_t sum, uint32_t count, int32_t length)
{
    if (count == 0)
        return 0;
    int32_t mean = (int32_t)sum / (int32_t)count;
    return (int32_t)((uint32_t)length * (uint32_t)mean);
}

inline void correlate_pair(gesture_context *context, int32_t pair)
{
    const int32_t *A = context->history_ring[2 * pair];
    const int32_t *B = context->history_ring[2 * pair + 1];
    int32_t w = context->ring_write_index;
    int32_t L = 33 * context->movement_counter + 66;
    int32_t &peak = context->peak_correlation[pair];
    int32_t &best = context->best_lag[pair];
    peak = -1;
    for (int32_t k = 0; k <= 131; k++) {
        int32_t s = 132 - k;
        uint32_t sum = 0;
        uint32_t count = 0;
        for (int32_t n = 0; n <= L - s && n < 924 - k; n++) {
            sum += (uint32_t)ring_at(A, w - n) * (uint32_t)ring_at(B, w - s - n);
            count++;
        }
        int32_t value = score(sum, count, L);
        if (value > peak) {
            peak = value;
            best = k;
        }
    }
    for (int32_t m = 0; m <= 132; m++) {
        int32_t s = m;
        uint32_t sum = 0;
        uint32_t count = 0;
        for (int32_t n = 0; n <= L - s && n < 792 - s; n++) {
            sum += (uint32_t)ring_at(A, w - s - n) * (uint32_t)ring_at(B, w - n);
            count++;
        }
        int32_t value = score(sum, count, L);
        if (value > peak) {
            peak = value;
            best = 132 + m;
        }
    }
}

} // namespace gesture_reference
