// Puts the whole pulse pipeline back to its process-start state, so each
// test starts as a fresh daemon would.
#pragma once

#include <cstring>

#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"

inline void pulse_test_clear_state()
{
    pulse_baseline = {};
    memset(pulse_fir_history, 0, sizeof pulse_fir_history);
    pulse_fir_primed = 0;
    memset(pulse_ring, 0, sizeof pulse_ring);
    pulse_ring_pos = 0;
    pulse_last_value = 0;
    memset(pulse_autocorr_table, 0, sizeof pulse_autocorr_table);
    memset(pulse_rate_history, 0, sizeof pulse_rate_history);
    pulse_rate_primed = 0;
    memset(pulse_invalid_history, 0, sizeof pulse_invalid_history);
    pulse_sample_count = 0;
    pulse_last_rate = 0.0;
    pulse_saved_reg0 = 0;
    pulse_saved_reg1 = 0;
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
