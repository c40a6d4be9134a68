// Literal, unoptimised versions of the pulse pipeline's arithmetic, written
// out step by step in the order the operations must happen, for equivalence
// tests and benchmarks.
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

// The period pick over a table of 178 entries, step by step.
inline int32_t pick_period(const double *table, int32_t min_lag, int32_t max_lag)
{
    double r0 = table[0];
    if (r0 < 25.0)
        return -1;
    double floor = table[0];
    int32_t peak = min_lag;
    for (int32_t lag = 0; lag <= max_lag; lag++) {
        if (table[lag] < floor)
            floor = table[lag];
        if (lag >= min_lag && table[lag] > table[peak])
            peak = lag;
    }
    double valley = table[0];
    for (int32_t lag = 1; lag <= peak; lag++)
        if (table[lag] < valley)
            valley = table[lag];
    bool peak_high = table[peak] > floor + (r0 - floor) * 0.5;
    bool dips = valley < floor + (table[peak] - floor) * 0.5;
    return peak_high && dips ? peak : -1;
}

struct rate_state {
    int32_t history[6];
    int32_t primed;
    int32_t invalid[6];
};

// Lag (or -1) to smoothed rate, written out term by term.
inline double rate_from_lag(rate_state &s, int32_t lag)
{
    double raw = 5034.174757281553 / (double)lag;
    int32_t result;
    if (raw >= 30.0 && raw <= 200.0) {
        int32_t v = (int32_t)raw;
        for (int32_t k = 0; k < 5; k++)
            s.history[k] = s.primed == 0 ? v : s.history[k + 1];
        s.history[5] = v;
        const int32_t *h = s.history;
        int32_t sum = 1 * h[0] + 3 * h[1] + 5 * h[2] + 8 * h[3] + 0 * h[4];
        double total = (double)sum + raw * 0.0;
        result = (int32_t)total / 17;
        s.primed = 1;
    } else {
        for (int32_t k = 0; k < 5; k++)
            s.invalid[k] = s.invalid[k + 1];
        s.invalid[5] = -1;
        const int32_t *h = s.invalid;
        int32_t sum = 1 * h[0] + 3 * h[1] + 5 * h[2] + 8 * h[3] + 0 * h[4];
        double total = (double)sum - (double)0;
        result = (int32_t)total / 17;
    }
    return (double)result;
}

// Pulse mode's per-sample routine without the file and the diagnostic line.
struct mode_state {
    condition_state condition;
    double table[178];
    rate_state rate;
    int32_t count;
    double last_rate;
};

inline void process(mode_state &s, int32_t x)
{
    s.count = s.count > 59999 ? 0 : s.count + 1;
    pulse_reference::condition(s.condition, x);
    if (s.count % 83 == 0) {
        autocorr(s.condition.ring, s.condition.ring_pos, 335, s.table);
        s.last_rate = rate_from_lag(s.rate, pick_period(s.table, 25, 167));
    }
}

} // namespace pulse_reference
