// The gesture state machine: follows the channels through their trackers,
// decides per sample whether a movement starts, goes on or ends, feeds the
// histories, and on the end of a short movement correlates and classifies it.
#include "gesture/gesture_detector.h"

#include <cstdio>

#include "common/common.h"

gesture_context gesture_detector_context;

enum : int32_t {
    quiet_margin_pair0 = 5,
    quiet_margin_pair1 = 10,
    movement_start_rise = 1,  // both tracker-1 differences above this start a movement
    waiting_settled_samples = 7, // hover is reported once the count goes above this
};

void gesture_detector_reset(gesture_context *context)
{
    context->state = gesture_unset;
    context->movement_counter = 0;
    context->best_lag[0] = correlation_no_delay;
    context->best_lag[1] = correlation_no_delay;
    context->ring_write_index = 0;
    context->direction_table_index = 3;
}

// A sample is quiet when no channel stands more than its margin above its base.
static bool detector_is_quiet(const gesture_context *context, const int32_t *x)
{
    const channel_tracker &t1 = context->tracker1;
    const channel_tracker &t2 = context->tracker2;
    return common_sub_saturated(x[0], t1.base_a) <= quiet_margin_pair0 &&
           common_sub_saturated(x[1], t1.base_b) <= quiet_margin_pair0 &&
           common_sub_saturated(x[2], t2.base_a) <= quiet_margin_pair1 &&
           common_sub_saturated(x[3], t2.base_b) <= quiet_margin_pair1;
}

static bool detector_both_settled(const gesture_context *context)
{
    return context->tracker1.state == tracker_settled && context->tracker2.state == tracker_settled;
}

static void detector_step_idle(gesture_context *context, bool quiet)
{
    if (quiet || context->tracker1.difference_a <= movement_start_rise ||
        context->tracker1.difference_b <= movement_start_rise) {
        context->movement_counter = 0;
        return;
    }
    context->state = gesture_active;
    context->movement_counter = 0;
}

// Returns the code of a movement that ends here, 0 otherwise.
static int32_t detector_step_active(gesture_context *context, bool quiet)
{
    if (!detector_both_settled(context)) {
        context->movement_counter = 0;
        context->state = gesture_waiting;
        return gesture_none;
    }
    if (!quiet) {
        context->movement_counter += 1;
        return gesture_none;
    }
    if (context->movement_counter >= movement_max_samples) {
        // Too long for the history window: treat it like a hand held still.
        context->movement_counter = 0;
        context->state = gesture_waiting;
        return gesture_none;
    }
    context->movement_counter += 1;
    correlate_pair(context, 0);
    int32_t code = gesture_classify(context);
    context->state = gesture_idle;
    context->movement_counter = 0;
    return code;
}

static int32_t detector_step_waiting(gesture_context *context)
{
    if (!detector_both_settled(context)) {
        context->movement_counter = 0;
        return gesture_none;
    }
    context->movement_counter += 1;
    if (context->movement_counter <= waiting_settled_samples)
        return gesture_none;
    context->state = gesture_idle;
    context->movement_counter = 0;
    return gesture_hover;
}

int32_t gesture_detector_step(gesture_context *context, int32_t s0, int32_t s1, int32_t s2,
                              int32_t s3)
{
    // Channel 1 reads about a third of channel 0 for the same hand.
    const int32_t x[4] = {s0, (int32_t)(3u * (uint32_t)s1), s2, s3};
    if (context->state == gesture_unset) {
        channel_tracker_reset(&context->tracker1);
        channel_tracker_reset(&context->tracker2);
    }
    channel_tracker_step(&context->tracker1, x[0], x[1]);
    channel_tracker_step(&context->tracker2, x[2], x[3]);
    bool quiet = detector_is_quiet(context, x);

    int32_t code = gesture_none;
    int32_t interpolate = 1;
    switch (context->state) {
    case gesture_unset:
        context->movement_counter = 0;
        context->state = gesture_idle;
        return gesture_none;
    case gesture_idle:
        interpolate = quiet ? 0 : 1;
        detector_step_idle(context, quiet);
        break;
    case gesture_active:
        code = detector_step_active(context, quiet);
        break;
    default:
        interpolate = 0;
        code = detector_step_waiting(context);
        break;
    }
    // Last, so a correlation in this step sees the history without this sample.
    history_add_sample(context, x[0], x[1], x[2], x[3], interpolate);
    return code;
}

static const char *gesture_label(int32_t code)
{
    switch (code) {
    case gesture_up:
        return "AAAA";
    case gesture_down:
        return "VVVV";
    case gesture_hover:
        return "hhhh";
    case gesture_left:
        return "<<<<";
    case gesture_right:
        return ">>>>";
    default:
        return "";
    }
}

void gesture_clog_print(uint8_t clog, uint32_t elapsed_us, const int32_t *sample, int32_t code,
                        const gesture_context *context)
{
    if (clog == clog_off)
        return;
    printf("%06u,%5d,%5d,%5d,%5d,%5d,%5d,%6d,%6d,%s\n", (unsigned)elapsed_us, sample[0],
           sample[1], sample[2], code, context->peak_correlation[0], context->peak_correlation[1],
           context->best_lag[0], context->best_lag[1], gesture_label(code));
}
