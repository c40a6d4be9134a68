// Pulse pipeline internals: conditioning, autocorrelation, period pick and
// rate smoothing, with the static state each step owns. Shared by the pulse
// sources, the tests and the tools; the daemon frame uses pulse.h only.
#pragma once

#include <cstdint>

// Conditioning: baseline tracker, six-tap FIR and the ring of conditioned values.
struct pulse_baseline_state {
    int32_t inited;
    int32_t base_x8;   // baseline times 8, three fractional bits
    int32_t far_count; // consecutive samples more than 100 away from the baseline
    int32_t base;      // base_x8 / 8, truncated
};

enum : int32_t {
    pulse_fir_taps = 6,
    pulse_ring_size = 1024,
    pulse_lag_count = 178,
    pulse_rate_taps = 6,
    pulse_window = 335,
    pulse_min_lag = 25,
    pulse_max_lag = 167,
    pulse_rate_interval = 83, // samples between two rate estimates
    pulse_record_interval = 5, // samples between two result records
    pulse_count_limit = 59999,
    pulse_record_size = 20,
};

// Raw values are limited to this magnitude before the baseline arithmetic,
// so 16 times the value still fits an int32. Values from the driver (two
// five-character numbers) stay far below it.
constexpr int32_t pulse_raw_limit = 8388607;

// Everything pulse mode keeps from one sample to the next: static storage,
// zero at program start. pulse_context{} is a freshly started process.
struct pulse_context {
    // Conditioning.
    pulse_baseline_state baseline;
    int32_t fir_history[pulse_fir_taps];
    int32_t fir_primed;
    int32_t ring[pulse_ring_size]; // conditioned values, newest in ring_pos - 1
    int32_t ring_pos;
    int32_t last_value;            // the newest conditioned value
    // Autocorrelation of the latest estimate.
    double autocorr_table[pulse_lag_count];
    // Rate smoothing.
    int32_t rate_history[pulse_rate_taps];
    int32_t rate_primed;
    int32_t invalid_history[pulse_rate_taps];
    // Mode.
    int32_t sample_count; // 0..pulse_count_limit + 1, then back to 0
    double last_rate;     // the latest smoothed estimate in beats per minute; 0 at first
    int32_t saved_reg0;   // register values before pulse mode changed them
    int32_t saved_reg1;
};

extern pulse_context pulse_state;

extern const int32_t pulse_fir_weights[pulse_fir_taps];

void pulse_condition_sample(int32_t x);
void pulse_reset();
void pulse_baseline_reset();
void pulse_baseline_update(int32_t x);
void pulse_ring_push(int32_t y);

// Autocorrelation of the newest conditioned values and the period pick.
void pulse_autocorr(int32_t n);
int32_t pulse_pick_period(int32_t min_lag, int32_t max_lag);

// Rate estimate and its smoothing.
extern const int32_t pulse_rate_weights[pulse_rate_taps];

// Autocorrelation, pick and smoothing: one estimate in beats per minute.
double pulse_calc_rate();
// The part of an estimate after the pick: lag (or -1) to smoothed rate.
double pulse_rate_from_lag(int32_t lag);
// Range check and smoothing of one raw rate in beats per minute.
double pulse_rate_smooth(double raw);


// The result record.
int32_t pulse_write_result(int32_t a, int32_t b, int32_t c);
// The -clog line of one sample; prints nothing while clog is clog_off.
void pulse_clog_print(uint8_t clog, uint32_t elapsed_us, int32_t x, double rate, int32_t y);
