// Puts the whole pulse pipeline back to its process-start state, so each
// test starts as a fresh daemon would.
#pragma once

#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"

inline void pulse_test_clear_state()
{
    pulse_state_clear();
}

// Fills the ring so the newest 1024 values repeat a pulse-like shape with the
// given period in samples: a sharp rise and a slow fall, not a pure sine.
inline void pulse_test_fill_periodic_ring(int32_t period, int32_t amplitude)
{
    for (int32_t k = 0; k < pulse_ring_size; k++) {
        int32_t phase = k % period;
        int32_t rise = period / 5;
        int32_t v = phase < rise ? -amplitude + 2 * amplitude * phase / rise
                                 : amplitude - 2 * amplitude * (phase - rise) / (period - rise);
        pulse_ring_push(v);
    }
}
