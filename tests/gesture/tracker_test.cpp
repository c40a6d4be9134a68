/*
 * Checks channel_tracker, which keeps a base for each of two channels and switches between
 * adapting and settled using a countdown. The first step seeds the bases and starts adapting with
 * counter 16. While adapting, the bases chase the input, and 16 quiet steps lead to settled with
 * counter 32. While settled, the bases creep by one per 32 off-base steps, and 32 steps far off on
 * both channels fall back to adapting; the helpers build trackers already in either state.
 */
#include <gtest/gtest.h>

#include "gesture/gesture_detector.h"

#include <climits>

namespace {

channel_tracker adapting_at(int32_t base_a, int32_t base_b)
{
    channel_tracker t{};
    t.base_a = base_a;
    t.base_b = base_b;
    t.state = tracker_adapting;
    t.counter = 16;
    return t;
}

channel_tracker settled_at(int32_t base_a, int32_t base_b)
{
    channel_tracker t = adapting_at(base_a, base_b);
    t.state = tracker_settled;
    t.counter = 32;
    return t;
}

TEST(ChannelTracker, ConstantInputSettlesOnStep17AndStays)
{
    channel_tracker t{};
    t.difference_a = 77; // left over from an earlier run
    channel_tracker_reset(&t);
    EXPECT_EQ(t.difference_a, 0);

    // The first step copies the inputs into the bases, so constant input is quiet from then on and
    // the 17th step settles.
    EXPECT_EQ(channel_tracker_step(&t, 250, -40), tracker_adapting);
    EXPECT_EQ(t.base_a, 250);
    EXPECT_EQ(t.base_b, -40);
    EXPECT_EQ(t.counter, 16);
    for (int step = 2; step <= 16; step++)
        EXPECT_EQ(channel_tracker_step(&t, 250, -40), tracker_adapting) << "step " << step;
    EXPECT_EQ(channel_tracker_step(&t, 250, -40), tracker_settled);
    EXPECT_EQ(t.counter, 32);
    for (int step = 0; step < 100; step++)
        EXPECT_EQ(channel_tracker_step(&t, 250, -40), tracker_settled);
    EXPECT_EQ(t.base_a, 250);
    EXPECT_EQ(t.base_b, -40);
}

TEST(ChannelTracker, FirstStepDoesNotTouchDifferences)
{
    // Differences are taken against the base from before the step: the second step gives 510 - 500
    // = 10 and 590 - 600 = -10.
    channel_tracker t{};
    channel_tracker_step(&t, 500, 600);
    EXPECT_EQ(t.difference_a, 0);
    EXPECT_EQ(t.difference_b, 0);
    channel_tracker_step(&t, 510, 590);
    EXPECT_EQ(t.difference_a, 10);
    EXPECT_EQ(t.difference_b, -10);
}

TEST(ChannelTracker, AdaptingRisesSlowlyAndFallsFast)
{
    // From base 100, rises move an eighth of the gap and falls half of it, truncated toward zero
    // but by at least one. So 140 gives 105, 107 gives 101, 90 gives 95, -100 gives 0 and 99 gives
    // 99.
    const struct {
        int32_t input;
        int32_t base;
    } cases[] = {{101, 101}, {99, 99}, {90, 95}, {140, 105}, {107, 101}, {100, 100}, {98, 99},
                 {-100, 0},
                 // Odd falls halve toward zero, not toward minus infinity.
                 {91, 96}, {97, 99}};
    for (const auto &c : cases) {
        channel_tracker t = adapting_at(100, 100);
        channel_tracker_follow(&t, c.input, c.input);
        EXPECT_EQ(t.base_a, c.base) << "input " << c.input;
        EXPECT_EQ(t.base_b, c.base) << "input " << c.input;
        EXPECT_EQ(t.difference_a, c.input - 100);
    }
}

TEST(ChannelTracker, SettledBaseCreepsOncePer32StepsOffBase)
{
    // Channel b sits on its base throughout, so only slow_steps_a counts.
    channel_tracker t = settled_at(100, 50);
    for (int step = 1; step <= 31; step++) {
        channel_tracker_step(&t, 103, 50);
        channel_tracker_step(&t, 100, 50); // zero difference: not counted
    }
    EXPECT_EQ(t.base_a, 100);
    EXPECT_EQ(t.slow_steps_a, 31);
    EXPECT_EQ(t.slow_steps_b, 0);
    // The 32nd counted step moves base_a one toward the input and restarts the count; 32 steps at
    // 90 then bring it back down to 100.
    channel_tracker_step(&t, 103, 50);
    EXPECT_EQ(t.base_a, 101);
    EXPECT_EQ(t.slow_steps_a, 0);
    for (int step = 1; step <= 32; step++)
        channel_tracker_step(&t, 90, 50);
    EXPECT_EQ(t.base_a, 100);
    EXPECT_EQ(t.state, tracker_settled);
}

TEST(ChannelTracker, AdaptingSettleBand)
{
    // 12 on both channels counts down; 13 on either reloads the countdown.
    channel_tracker t = adapting_at(1000, 1000);
    // 1012 and 988 are both within 12 of the base, so the countdown drops from 16 to 15.
    channel_tracker_step(&t, 1012, 988);
    EXPECT_EQ(t.counter, 15);
    t = adapting_at(1000, 1000);
    t.counter = 5;
    channel_tracker_step(&t, 1012, 987);
    EXPECT_EQ(t.counter, 16);
    t = adapting_at(1000, 1000);
    t.counter = 5;
    channel_tracker_step(&t, 1013, 1000);
    EXPECT_EQ(t.counter, 16);
}

TEST(ChannelTracker, SettledReleaseBand)
{
    // Only both channels beyond 15 count toward release; 15 keeps the state.
    channel_tracker t = settled_at(1000, 1000);
    t.counter = 10;
    // Both channels 16 away count down. 1015 on channel a reloads to 32 even though b is 100 away,
    // and b back on its base reloads again.
    channel_tracker_step(&t, 1016, 984);
    EXPECT_EQ(t.counter, 9);
    channel_tracker_step(&t, 1015, 1100);
    EXPECT_EQ(t.counter, 32);
    channel_tracker_step(&t, 1100, 1000);
    EXPECT_EQ(t.counter, 32);

    for (int step = 1; step <= 31; step++)
        EXPECT_EQ(channel_tracker_step(&t, 1500, 1500), tracker_settled);
    EXPECT_EQ(channel_tracker_step(&t, 1500, 1500), tracker_adapting);
    EXPECT_EQ(t.counter, 16);
    // Adapting again: the base now heads for the new level.
    channel_tracker_step(&t, 1500, 1500);
    // The bound is one above the old base, so a single settled creep step cannot reach it on its
    // own.
    EXPECT_GT(t.base_a, 1001);
}

} // namespace

namespace {

// Readings far outside what the driver can give saturate instead of
// overflowing: -7 then INT32_MAX is a rise, not a wrapped fall.
TEST(ChannelTracker, HugeReadingsSaturate)
{
    channel_tracker t{};
    // The first step only seeds the bases at -7 and INT32_MIN.
    channel_tracker_step(&t, -7, INT32_MIN);
    channel_tracker_step(&t, INT32_MAX, INT32_MAX);
    // The true rise overflows 32 bits, so both differences pin at INT32_MAX and base_a gains an
    // eighth of that.
    EXPECT_EQ(t.difference_a, INT32_MAX);
    EXPECT_EQ(t.difference_b, INT32_MAX);
    EXPECT_EQ(t.base_a, -7 + (INT32_MAX >> 3));
    channel_tracker_step(&t, INT32_MIN, INT32_MIN);
    EXPECT_EQ(t.difference_a, INT32_MIN);
    // The fall pins at INT32_MIN, and the counter reloads to 16 because the input is far outside
    // the adapting band.
    EXPECT_EQ(t.counter, 16);

    {
        channel_tracker s = settled_at(INT32_MAX, INT32_MIN);
        // Settled at the opposite extremes, both differences pin at the limit of their sign.
        channel_tracker_step(&s, INT32_MIN, INT32_MAX);
        EXPECT_EQ(s.difference_a, INT32_MIN);
        EXPECT_EQ(s.difference_b, INT32_MAX);
    }
}

} // namespace
