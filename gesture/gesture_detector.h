// Gesture detector internals: channel trackers, channel histories, the
// cross-correlation of a channel pair, the direction classification and the
// state machine. Each routine works on the record it is given, so it can be
// driven on its own; gesture mode uses the one static context below.
#pragma once

#include <cstdint>

// ---- Channel tracker: follows the resting level of two channels. ----

enum : int32_t {
    tracker_unset = 0,
    tracker_adapting = 1,
    tracker_settled = 2,
};

struct channel_tracker {
    int32_t base_a;
    int32_t base_b;
    int32_t difference_a; // input minus base at the latest follow, before the base moved
    int32_t difference_b;
    int32_t state;
    int32_t counter;      // countdown toward the next state change
    int32_t slow_steps_a; // settled steps with a nonzero difference, 0..31
    int32_t slow_steps_b;
};

void channel_tracker_reset(channel_tracker *tracker);
// Returns the state after the step.
int32_t channel_tracker_step(channel_tracker *tracker, int32_t a, int32_t b);
void channel_tracker_follow(channel_tracker *tracker, int32_t a, int32_t b);

// ---- Gesture codes and the detector record. ----

enum : int32_t {
    gesture_none = 0,
    gesture_up = 1,
    gesture_down = 2,
    gesture_hover = 4,
    gesture_left = 8,
    gesture_right = 16,
};

enum : int32_t {
    gesture_unset = 0,
    gesture_idle = 1,
    gesture_active = 2,
    gesture_waiting = 3,
};

enum : int32_t {
    history_ring_size = 924,   // 28 samples of 33 entries
    history_grid = 33,         // ring entries per sample
    correlation_max_shift = 132, // 4 samples either way
    correlation_no_delay = 132,  // best lag meaning "no delay"
    movement_max_samples = 28,
    direction_table_count = 8,
    direction_table_rows = 9,
};

struct gesture_context {
    channel_tracker tracker1; // channels 0 and 1
    channel_tracker tracker2; // channels 2 and 3
    int32_t history_ring[4][history_ring_size];
    int32_t ring_write_index; // slot the next push writes; the newest entry is one before
    int32_t peak_correlation[2];
    int32_t best_lag[2];
    int32_t direction_table_index;
    int32_t state;
    int32_t movement_counter;
    int32_t previous_sample[4];
};

// The detector of gesture mode: static storage, zero at program start.
extern gesture_context gesture_detector_context;

// ---- Channel history on the fine time grid. ----

int32_t excess_over_floor(int32_t value, int32_t floor);
int32_t interpolate_linear(int32_t u0, int32_t u1, int32_t y0, int32_t y1, int32_t u);
void history_push(gesture_context *context, int32_t e0, int32_t e1, int32_t e2, int32_t e3);
void history_add_sample(gesture_context *context, int32_t x0, int32_t x1, int32_t x2, int32_t x3,
                        int32_t interpolate);

// ---- Cross-correlation of channel pair 0 (channels 0, 1) or 1 (2, 3). ----

// Uses the context's movement counter as the window count c, 1..28.
void correlate_pair(gesture_context *context, int32_t pair);

// ---- Direction angle and classification. ----

// Angles: 1024 is a half turn, so the range is -1024..1024.
struct atan_row {
    int32_t ratio; // tangent in units of 1/1024
    int32_t angle;
};

struct direction_row {
    int32_t low;
    int32_t high;
    int32_t code;
};

enum : int32_t { atan_table_rows = 21 };
extern const atan_row atan_table[atan_table_rows];
extern const direction_row direction_table[direction_table_count][direction_table_rows];

// Returned by angle_atan2 for the zero vector, which has no direction.
enum : int32_t { angle_undefined = 0x12345678 };

int32_t atan_ratio_lookup(int32_t ratio);
// x >= 0, y > 0: the angle from the y axis toward the x axis, 0..512.
int32_t atan_quadrant(int32_t x, int32_t y);
// b along the reference axis, a at a right angle to it.
int32_t angle_atan2(int32_t a, int32_t b);
int32_t gesture_classify(const gesture_context *context);

// ---- State machine and reporting. ----

void gesture_detector_reset(gesture_context *context);
// Raw channel inputs; channel 1 is scaled by 3 here. Returns a gesture code.
int32_t gesture_detector_step(gesture_context *context, int32_t s0, int32_t s1, int32_t s2,
                              int32_t s3);
// The -clog line of one sample; prints nothing while clog is clog_off.
// elapsed_us is the line's first field.
void gesture_clog_print(uint8_t clog, uint32_t elapsed_us, const int32_t *sample, int32_t code,
                        const gesture_context *context);

extern int32_t gesture_saved_reg1;
