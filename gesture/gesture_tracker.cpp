// Channel tracker: the resting level of two channels, so that a hand over the
// sensor can be told from slow drift. Adapting follows fast (faster downward
// than upward), settled only creeps by one count every 32 off-base steps.
#include "gesture/gesture_detector.h"

#include <climits>

#include "common/common.h"

enum : int32_t {
    tracker_settle_steps = 16,
    tracker_release_steps = 32,
    tracker_near_limit = 12,  // both within this settle the tracker
    tracker_far_limit = 15,   // both beyond this release it
    tracker_slow_period = 32, // settled: one count per this many steps off base
};

// A saturated difference may be INT32_MIN, whose negation does not exist.
static int32_t tracker_magnitude(int32_t d)
{
    if (d == INT32_MIN)
        return INT32_MAX;
    return d < 0 ? -d : d;
}

// Moves one base by the difference d measured for it.
static void tracker_follow_one(int32_t state, int32_t d, int32_t *base, int32_t *slow_steps)
{
    if (d == 0)
        return;
    if (state == tracker_settled) {
        *slow_steps += 1;
        if (*slow_steps >= tracker_slow_period) {
            *slow_steps = 0;
            *base = common_add_saturated(*base, d > 0 ? 1 : -1);
        }
        return;
    }
    if (d > 0) {
        int32_t rise = d >> 3;
        *base = common_add_saturated(*base, rise > 1 ? rise : 1);
    } else {
        int32_t fall = d / 2;
        *base = common_add_saturated(*base, fall < -1 ? fall : -1);
    }
}

void channel_tracker_reset(channel_tracker *tracker)
{
    *tracker = channel_tracker{};
}

void channel_tracker_follow(channel_tracker *tracker, int32_t a, int32_t b)
{
    // Both differences are taken before either base moves. Readings the
    // driver can give never come near the int32 limits; huge ones saturate.
    tracker->difference_a = common_sub_saturated(a, tracker->base_a);
    tracker->difference_b = common_sub_saturated(b, tracker->base_b);
    tracker_follow_one(tracker->state, tracker->difference_a, &tracker->base_a,
                       &tracker->slow_steps_a);
    tracker_follow_one(tracker->state, tracker->difference_b, &tracker->base_b,
                       &tracker->slow_steps_b);
}

static void tracker_step_adapting(channel_tracker *tracker)
{
    bool near = tracker_magnitude(tracker->difference_a) <= tracker_near_limit &&
                tracker_magnitude(tracker->difference_b) <= tracker_near_limit;
    if (!near) {
        tracker->counter = tracker_settle_steps;
        return;
    }
    tracker->counter -= 1;
    if (tracker->counter == 0) {
        tracker->state = tracker_settled;
        tracker->counter = tracker_release_steps;
    }
}

static void tracker_step_settled(channel_tracker *tracker)
{
    bool far = tracker_magnitude(tracker->difference_a) > tracker_far_limit &&
               tracker_magnitude(tracker->difference_b) > tracker_far_limit;
    if (!far) {
        tracker->counter = tracker_release_steps;
        return;
    }
    tracker->counter -= 1;
    if (tracker->counter == 0) {
        tracker->state = tracker_adapting;
        tracker->counter = tracker_settle_steps;
    }
}

int32_t channel_tracker_step(channel_tracker *tracker, int32_t a, int32_t b)
{
    switch (tracker->state) {
    case tracker_unset:
        tracker->base_a = a;
        tracker->base_b = b;
        tracker->state = tracker_adapting;
        tracker->counter = tracker_settle_steps;
        break;
    case tracker_adapting:
        channel_tracker_follow(tracker, a, b);
        tracker_step_adapting(tracker);
        break;
    case tracker_settled:
        channel_tracker_follow(tracker, a, b);
        tracker_step_settled(tracker);
        break;
    default:
        break;
    }
    return tracker->state;
}
