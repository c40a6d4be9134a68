/*
 * Checks the detector's history helpers from the bottom up: first the integer interpolation and
 * the 16-bit excess, then history_push and history_add_sample. history_push stores each channel's
 * excess above its tracker base in a ring of 924 slots per channel, at ring_write_index.
 * history_add_sample writes 33 slots per sample. Each test builds a zeroed gesture_context and
 * sets only the tracker bases and ring index it needs, so every expected entry follows directly
 * from the pushed values.
 */
#include <gtest/gtest.h>

#include "gesture/gesture_detector.h"

namespace {

TEST(History, InterpolationOnTheSampleGrid)
{
    // The expected values fit (y0 * (x1 - x) + y1 * x) / x1, truncated toward zero; for example
    // 100 * 32 / 33 = 96.97 gives 96 in the falling case, and -100 / 33 gives -3.
    EXPECT_EQ(interpolate_linear(0, 33, 0, 100, 1), 3);
    EXPECT_EQ(interpolate_linear(0, 33, 0, 100, 2), 6);
    EXPECT_EQ(interpolate_linear(0, 33, 0, 100, 16), 48);
    EXPECT_EQ(interpolate_linear(0, 33, 0, 100, 32), 96);
    EXPECT_EQ(interpolate_linear(0, 33, 100, 0, 1), 96);
    EXPECT_EQ(interpolate_linear(0, 33, 100, 0, 32), 3);
    EXPECT_EQ(interpolate_linear(0, 33, 0, -100, 1), -3); // toward zero, not -4
    EXPECT_EQ(interpolate_linear(0, 33, -100, 0, 32), -3);
    // Equal ends need no division, even on a degenerate grid.
    EXPECT_EQ(interpolate_linear(5, 5, 42, 42, 7), 42);
    // Large channel values (three times a five-digit reading) stay exact.
    EXPECT_EQ(interpolate_linear(0, 33, 0, 299997, 32), 290906);
}

TEST(History, ExcessIsClampedToSixteenBits)
{
    // A value counts only above its floor, so equal or lower values give 0; above that the result
    // saturates at 65535.
    EXPECT_EQ(excess_over_floor(9, 10), 0);
    EXPECT_EQ(excess_over_floor(10, 10), 0);
    EXPECT_EQ(excess_over_floor(11, 10), 1);
    EXPECT_EQ(excess_over_floor(70000, 0), 65535);
    EXPECT_EQ(excess_over_floor(65535, 0), 65535);
    EXPECT_EQ(excess_over_floor(-5, -10), 5);
}

TEST(History, PushMeasuresAboveTheTrackerBases)
{
    gesture_context ctx{};
    ctx.tracker1.base_a = 200;
    ctx.tracker1.base_b = 300;
    // Channel 0 is measured from base_a plus 5, so 205 still gives 0, 206 gives 1 and 70300 clamps
    // to 65535. Channel 1 gets the same results from values 100 higher against base_b 300.
    const int32_t e0[] = {100, 204, 205, 206, 70300};
    const int32_t want[] = {0, 0, 0, 1, 65535};
    for (int i = 0; i < 5; i++)
        history_push(&ctx, e0[i], e0[i] + 100, 0, 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(ctx.history_ring[0][i], want[i]) << "slot " << i;
        EXPECT_EQ(ctx.history_ring[1][i], want[i]) << "slot " << i;
    }
    // Tracker 2's floor sits 10 above its bases, so with zero bases 10 gives 0 and 11 gives 1.
    history_push(&ctx, 0, 0, 10, 11);
    EXPECT_EQ(ctx.history_ring[2][5], 0);
    EXPECT_EQ(ctx.history_ring[3][5], 1);
    EXPECT_EQ(ctx.ring_write_index, 6);
    // Channels 2 and 3 each measure against their own base of tracker 2.
    ctx.tracker2.base_a = 50;
    ctx.tracker2.base_b = 500;
    history_push(&ctx, 0, 0, 561, 561);
    // 561 less base_a 50 and the offset of 10 leaves 501; against base_b 500 it leaves 51.
    EXPECT_EQ(ctx.history_ring[2][6], 501);
    EXPECT_EQ(ctx.history_ring[3][6], 51);
}

TEST(History, WriteIndexWrapsAndResetKeepsOldEntries)
{
    gesture_context ctx{};
    // Starting three slots before the end, the four pushes land in slots 921 to 923 and then slot
    // 0, each value less the floor of 5.
    ctx.ring_write_index = 921;
    for (int i = 0; i < 4; i++)
        history_push(&ctx, 100 + i, 0, 0, 0);
    EXPECT_EQ(ctx.ring_write_index, 1);
    EXPECT_EQ(ctx.history_ring[0][923], 97);
    EXPECT_EQ(ctx.history_ring[0][0], 98);

    // Reset only rewinds the index: slot 923 keeps 97, and the zero bases still give 50 - 5 = 45.
    gesture_detector_reset(&ctx);
    EXPECT_EQ(ctx.ring_write_index, 0);
    history_push(&ctx, 50, 0, 0, 0);
    EXPECT_EQ(ctx.history_ring[0][0], 45);
    EXPECT_EQ(ctx.history_ring[0][923], 97);
}

// With bases of -5 and -10 the entries show the channel values themselves.
gesture_context context_with_zero_floor()
{
    gesture_context ctx{};
    ctx.tracker1.base_a = -5;
    ctx.tracker1.base_b = -5;
    ctx.tracker2.base_a = -10;
    ctx.tracker2.base_b = -10;
    return ctx;
}

TEST(History, AddSampleInterpolatesFromThePreviousSample)
{
    gesture_context ctx = context_with_zero_floor();
    // With the last flag set, the 33 slots run from the previous sample 0 up to 100. They end
    // exactly on the new sample in slot 32 and move the index by 33, while channel 2 climbs 1, 2,
    // and so on up to 33.
    history_add_sample(&ctx, 100, 0, 33, 0, 1);
    EXPECT_EQ(ctx.ring_write_index, 33);
    for (int i = 1; i <= 32; i++) {
        EXPECT_EQ(ctx.history_ring[0][i - 1], 100 * i / 33) << "i " << i;
        EXPECT_EQ(ctx.history_ring[2][i - 1], i) << "i " << i;
        EXPECT_EQ(ctx.history_ring[1][i - 1], 0);
    }
    EXPECT_EQ(ctx.history_ring[0][32], 100);
    EXPECT_EQ(ctx.previous_sample[0], 100);
    EXPECT_EQ(ctx.previous_sample[2], 33);

    // Going back down, slot 33 gets 100 * 32 / 33 = 96 and slot 64 gets 100 / 33 = 3.
    history_add_sample(&ctx, 0, 0, 33, 0, 1);
    EXPECT_EQ(ctx.history_ring[0][33], 96);
    EXPECT_EQ(ctx.history_ring[0][64], 3);
    EXPECT_EQ(ctx.history_ring[0][65], 0);
    EXPECT_EQ(ctx.history_ring[2][40], 33);
}

TEST(History, AddSampleWithoutInterpolationRepeatsTheSample)
{
    gesture_context ctx = context_with_zero_floor();
    ctx.previous_sample[0] = 500;
    // With the flag clear, the previous sample of 500 is ignored and all 33 slots hold the new
    // reading.
    history_add_sample(&ctx, 100, 7, 0, 0, 0);
    for (int i = 0; i < 33; i++) {
        EXPECT_EQ(ctx.history_ring[0][i], 100);
        EXPECT_EQ(ctx.history_ring[1][i], 7);
    }
    EXPECT_EQ(ctx.history_ring[0][33], 0);
    EXPECT_EQ(ctx.previous_sample[1], 7);
}

} // namespace
