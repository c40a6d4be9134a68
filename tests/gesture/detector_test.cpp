#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gesture/gesture_detector.h"
#include "gesture_traces.h"
#include "reference/gesture_reference.h"

namespace {

// A freshly started detector, as gesture_func_init leaves it.
struct detector {
    gesture_context ctx{};
    detector()
    {
        gesture_detector_reset(&ctx);
        ctx.direction_table_index = 1;
    }
    int32_t step(const gesture_sample &s) { return gesture_detector_step(&ctx, s.first, s.second, 0, 0); }
    std::vector<int32_t> run(const std::vector<gesture_sample> &trace)
    {
        std::vector<int32_t> codes;
        for (const gesture_sample &s : trace)
            codes.push_back(step(s));
        return codes;
    }
};

std::vector<int32_t> nonzero(const std::vector<int32_t> &codes)
{
    std::vector<int32_t> out;
    for (int32_t c : codes)
        if (c != 0)
            out.push_back(c);
    return out;
}

TEST(Detector, FirstStepOnlyStartsTheTrackers)
{
    detector d;
    d.ctx.ring_write_index = 0;
    d.ctx.tracker1.state = tracker_settled; // left from an earlier run
    EXPECT_EQ(d.step({400, 20, 0}), 0);
    EXPECT_EQ(d.ctx.state, gesture_idle);
    EXPECT_EQ(d.ctx.ring_write_index, 0);
    EXPECT_EQ(d.ctx.tracker1.state, tracker_adapting);
    EXPECT_EQ(d.ctx.tracker1.base_a, 400);
    EXPECT_EQ(d.ctx.tracker1.base_b, 60);
    EXPECT_EQ(d.ctx.best_lag[0], 132);
    EXPECT_EQ(d.ctx.best_lag[1], 132);
}

TEST(Detector, QuietSamplesFillTheHistoryWithoutMovement)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 30);
    EXPECT_EQ(nonzero(d.run(trace)), std::vector<int32_t>{});
    EXPECT_EQ(d.ctx.state, gesture_idle);
    EXPECT_EQ(d.ctx.ring_write_index, 29 * 33 % 924);
    EXPECT_EQ(d.ctx.tracker1.state, tracker_settled);
    EXPECT_EQ(d.ctx.tracker2.state, tracker_settled);
}

TEST(Detector, SwipesAfterSettlingReportTheirDirection)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    trace_swipe(trace, true);
    trace_quiet(trace, 5);
    trace_swipe(trace, false);
    trace_quiet(trace, 5);
    std::vector<int32_t> codes = d.run(trace);
    EXPECT_EQ(nonzero(codes), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(codes[24], 1); // on the quiet sample that ends the swipe
    EXPECT_EQ(d.ctx.state, gesture_idle);
}

TEST(Detector, MovementStartsOnlyWhenBothChannelsRise)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    d.run(trace);
    d.step({trace_base0 + 200, trace_base1, 0}); // channel 1 flat: not a start
    EXPECT_EQ(d.ctx.state, gesture_idle);
    d.step({trace_base0 + 200, trace_base1 + 1, 0});
    EXPECT_EQ(d.ctx.state, gesture_active);
}

// Settled detector, then a movement of `length` samples in the active state
// before its quiet sample; returns the context just before that sample.
gesture_context long_movement(detector &d, int32_t length)
{
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    trace.push_back({trace_base0 + 100, trace_base1 + 20, 0}); // starts the movement
    for (int32_t i = 0; i < length - 1; i++)
        trace.push_back({trace_base0 + 200 + 10 * (i % 3), trace_base1 + 40, 0});
    EXPECT_EQ(nonzero(d.run(trace)), std::vector<int32_t>{});
    EXPECT_EQ(d.ctx.state, gesture_active);
    return d.ctx;
}

TEST(Detector, MovementEndingOnIts28thSampleIsCorrelatedOverTheLongestWindow)
{
    detector d;
    gesture_context before = long_movement(d, 28);
    EXPECT_EQ(before.movement_counter, 27);
    int32_t code = d.step({trace_base0, trace_base1, 0});
    EXPECT_EQ(d.ctx.state, gesture_idle);
    EXPECT_EQ(d.ctx.movement_counter, 0);
    before.movement_counter = 28;
    gesture_reference::correlate_pair(&before, 0);
    EXPECT_EQ(d.ctx.peak_correlation[0], before.peak_correlation[0]);
    EXPECT_EQ(d.ctx.best_lag[0], before.best_lag[0]);
    EXPECT_EQ(code, gesture_classify(&before));
}

TEST(Detector, LongerMovementWaitsAndReportsHover)
{
    detector d;
    d.ctx.peak_correlation[0] = 1234;
    long_movement(d, 29);
    EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 0);
    EXPECT_EQ(d.ctx.state, gesture_waiting);
    EXPECT_EQ(d.ctx.peak_correlation[0], 1234); // not correlated
    for (int32_t i = 1; i <= 7; i++)
        EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 0) << "settled sample " << i;
    EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 4);
    EXPECT_EQ(d.ctx.state, gesture_idle);
}

TEST(Detector, WaitingCountRestartsWhileATrackerIsUnsettled)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    d.run(trace);
    d.ctx.state = gesture_waiting;
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 0);
    d.ctx.tracker2.state = tracker_adapting;
    d.ctx.tracker2.counter = 2; // settles again one step later
    EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 0);
    EXPECT_EQ(d.ctx.movement_counter, 0);
    EXPECT_EQ(d.ctx.tracker2.state, tracker_adapting);
    for (int32_t i = 1; i <= 7; i++)
        EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 0);
    EXPECT_EQ(d.step({trace_base0, trace_base1, 0}), 4);
}

TEST(Detector, HandBeforeTheTrackersSettleGivesNoDirection)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 5);
    trace_swipe(trace, true);
    trace_quiet(trace, 40);
    std::vector<int32_t> codes = d.run(trace);
    EXPECT_EQ(nonzero(codes), std::vector<int32_t>{4});
    EXPECT_EQ(d.ctx.state, gesture_idle);
}

TEST(Detector, HeldHandReportsHover)
{
    // The tracker gives up on the old level after 32 far samples, takes the
    // hand as the new one, settles on it, and the waiting state reports hover.
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    for (int32_t i = 0; i < 150; i++)
        trace.push_back({trace_base0 + 400, trace_base1 + 100, 0});
    std::vector<int32_t> codes = d.run(trace);
    EXPECT_EQ(nonzero(codes), std::vector<int32_t>{4});
}

TEST(Detector, WeakMovementEndsWithoutACode)
{
    detector d;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    trace.push_back({trace_base0 + 7, trace_base1 + 1, 0});
    trace.push_back({trace_base0 + 8, trace_base1 + 3, 0});
    trace_quiet(trace, 1);
    std::vector<int32_t> codes = d.run(trace);
    EXPECT_EQ(nonzero(codes), std::vector<int32_t>{});
    EXPECT_LT(d.ctx.peak_correlation[0], 1000);
    EXPECT_GE(d.ctx.peak_correlation[0], 0);
    EXPECT_EQ(d.ctx.state, gesture_idle);
    EXPECT_EQ(d.ctx.movement_counter, 0);
}

} // namespace
