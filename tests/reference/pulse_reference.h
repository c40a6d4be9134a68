// Literal, unoptimised versions of the pulse pipeline's arithmetic, written
// step by step as described, for equivalence tests and benchmarks.
#pragma once

#include <cstdint>

namespace pulse_reference {

// Autocorrelation over the ring of 1024 conditioned values, newest in slot
// pos - 1, lags 0..177; table must hold 178 doubles. Requires n + 177 <= 1024.
inline void autocorr(const int32_t *ring, int32_t pos, int32_t n, double *table)
{
    for (int32_t lag = 0; lag < 178; lag++) {
        double sum = 0.0;
        for (int32_t i = 0; i < n; i++) {
            int32_t a = pos - 1 - i;
            if (a < 0)
                a += 1024;
            int32_t b = pos - 1 - i - lag;
            if (b < 0)
                b += 1024;
            sum += (double)ring[a] * (double)ring[b];
        }
        double mean = sum / (double)n;
        double t = (double)lag / -3.0;
        t = t + 177.80582524271844;
        t = t / 177.80582524271844;
        table[lag] = mean * t;
    }
}

// One conditioning step on explicit state, as the daemon does per sample.
struct condition_state {
    int32_t inited, base_x8, far_count, base;
    int32_t fir[6];
    int32_t fir_primed;
    int32_t ring[1024];
    int32_t ring_pos;
    int32_t last_value;
};

inline void condition(condition_state &s, int32_t x)
{
    if (s.inited == 0) {
        s.base = x;
        s.base_x8 = 8 * x;
        s.inited = 1;
    }
    int32_t dev = x - s.base;
    if (dev <= 100 && dev >= -100) {
        s.far_count = 0;
        s.base_x8 = (15 * s.base_x8 + 8 * x) / 16;
    } else {
        s.far_count++;
        if (s.far_count <= 4)
            s.base_x8 = (9 * s.base_x8 + 8 * x) / 10;
        else
            s.base_x8 = (s.base_x8 + 8 * x) / 2;
    }
    s.base = s.base_x8 / 8;
    int32_t d = x - s.base;
    if (d >= 100)
        d = 100;
    if (d < -100)
        d = -100;
    for (int32_t k = 0; k < 5; k++)
        s.fir[k] = s.fir_primed == 0 ? d : s.fir[k + 1];
    s.fir[5] = d;
    int32_t y = (1 * s.fir[0] + 3 * s.fir[1] + 4 * s.fir[2] + 5 * s.fir[3] + 6 * s.fir[4] +
                 8 * s.fir[5]) / 27;
    s.fir_primed = 1;
    s.ring[s.ring_pos] = y;
    s.ring_pos = s.ring_pos == 1023 ? 0 : s.ring_pos + 1;
    s.last_value = y;
}

} // namespace pulse_reference
