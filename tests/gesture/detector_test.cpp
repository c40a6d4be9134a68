#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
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

TEST(Detector, ResetKeepsHistoryPeaksAndTrackers)
{
    static gesture_context ctx;
    std::memset(&ctx, 0x5a, sizeof ctx);
    static gesture_context before;
    std::memcpy(&before, &ctx, sizeof ctx);
    gesture_detector_reset(&ctx);
    EXPECT_EQ(ctx.state, gesture_unset);
    EXPECT_EQ(ctx.movement_counter, 0);
    EXPECT_EQ(ctx.best_lag[0], 132);
    EXPECT_EQ(ctx.best_lag[1], 132);
    EXPECT_EQ(ctx.ring_write_index, 0);
    EXPECT_EQ(ctx.direction_table_index, 3); // gesture mode then picks table 1
    ctx.state = before.state;
    ctx.movement_counter = before.movement_counter;
    ctx.best_lag[0] = before.best_lag[0];
    ctx.best_lag[1] = before.best_lag[1];
    ctx.ring_write_index = before.ring_write_index;
    ctx.direction_table_index = before.direction_table_index;
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST(Detector, FirstStepOnlyStartsTheTrackers)
{
    detector d;
    d.ctx.ring_write_index = 0;
    d.ctx.tracker1.state = tracker_settled; // left from an earlier run
    d.ctx.tracker2.state = tracker_settled;
    d.ctx.tracker2.base_a = 50;
    d.ctx.tracker2.base_b = -50;
    EXPECT_EQ(d.step({400, 20, 0}), 0);
    EXPECT_EQ(d.ctx.state, gesture_idle);
    EXPECT_EQ(d.ctx.ring_write_index, 0);
    EXPECT_EQ(d.ctx.tracker1.state, tracker_adapting);
    EXPECT_EQ(d.ctx.tracker1.base_a, 400);
    EXPECT_EQ(d.ctx.tracker1.base_b, 60);
    EXPECT_EQ(d.ctx.tracker2.state, tracker_adapting);
    EXPECT_EQ(d.ctx.tracker2.base_a, 0);
    EXPECT_EQ(d.ctx.tracker2.base_b, 0);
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

// Both trackers settled on the quiet baseline, detector idle.
void settle(detector &d)
{
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    d.run(trace);
}

TEST(Detector, MovementStartsOnARiseOfTwoOnBothChannels)
{
    // Tracker 1's rises of this sample, before its bases follow them.
    const struct {
        int32_t rise_a, rise_b;
        int32_t state;
    } cases[] = {
        {2, 30, gesture_active},
        {1, 30, gesture_idle},
        {30, 2, gesture_active},
        {30, 1, gesture_idle},
    };
    for (const auto &c : cases) {
        detector d;
        settle(d);
        d.ctx.tracker1.base_b = 3 * trace_base1 - c.rise_b + 3; // channel 1 moves in steps of 3
        d.step({trace_base0 + c.rise_a, trace_base1 + 1, 0});
        EXPECT_EQ(d.ctx.state, c.state) << "rises " << c.rise_a << ", " << c.rise_b;
    }

    // Still adapting, the base of channel 0 moves by 1 toward a rise of 2 in
    // this very step; the rise measured before that move is what counts.
    detector d;
    d.step({trace_base0, trace_base1, 0});
    d.step({trace_base0 + 2, trace_base1 + 10, 0});
    EXPECT_EQ(d.ctx.tracker1.state, tracker_adapting);
    EXPECT_EQ(d.ctx.tracker1.base_a, trace_base0 + 1);
    EXPECT_EQ(d.ctx.state, gesture_active);
}

TEST(Detector, QuietLimitsOfEveryChannel)
{
    // In a running movement a quiet sample ends it; one count more keeps it going.
    const struct {
        int32_t channel, rise;
        bool quiet;
    } cases[] = {
        {0, 5, true}, {0, 6, false}, {1, 5, true},   {1, 6, false},
        {2, 10, true}, {2, 11, false}, {3, 10, true}, {3, 11, false},
    };
    for (const auto &c : cases) {
        detector d;
        settle(d);
        d.ctx.state = gesture_active;
        d.ctx.movement_counter = 3;
        int32_t s[4] = {trace_base0, trace_base1, 0, 0};
        if (c.channel == 1) {
            s[1] = trace_base1 + 2; // 6 above the base; the base sets the rise
            d.ctx.tracker1.base_b = 3 * s[1] - c.rise;
        } else {
            s[c.channel] += c.rise;
        }
        gesture_detector_step(&d.ctx, s[0], s[1], s[2], s[3]);
        EXPECT_EQ(d.ctx.state, c.quiet ? gesture_idle : gesture_active)
            << "channel " << c.channel << " rise " << c.rise;
        EXPECT_EQ(d.ctx.movement_counter, c.quiet ? 0 : 4)
            << "channel " << c.channel << " rise " << c.rise;
    }
}

// The first and the last of the 33 channel-0 entries that the latest sample added.
std::pair<int32_t, int32_t> latest_entries(const gesture_context &ctx)
{
    int32_t w = ctx.ring_write_index;
    return {ctx.history_ring[0][(w - 33 + history_ring_size) % history_ring_size],
            ctx.history_ring[0][(w - 1 + history_ring_size) % history_ring_size]};
}

TEST(Detector, HistoryIsInterpolatedOnlyWhileAHandIsOver)
{
    // From the baseline 100 to 430: interpolated, the first entry is 110, 5
    // above the margin; repeated, every entry is 430, 325 above it.
    const std::pair<int32_t, int32_t> ramp = {5, 325}, repeated = {325, 325};
    const gesture_sample rise = {trace_base0 + 330, trace_base1, 0};

    detector idle;
    settle(idle);
    idle.step(rise); // not quiet, but channel 1 stays: no movement
    EXPECT_EQ(idle.ctx.state, gesture_idle);
    EXPECT_EQ(latest_entries(idle.ctx), ramp);
    idle.step({trace_base0, trace_base1, 0}); // quiet: repeated, so no ramp down
    EXPECT_EQ(latest_entries(idle.ctx), std::make_pair(0, 0));

    detector active;
    settle(active);
    active.ctx.state = gesture_active;
    active.step(rise);
    EXPECT_EQ(active.ctx.state, gesture_active);
    EXPECT_EQ(latest_entries(active.ctx), ramp);

    detector waiting;
    settle(waiting);
    waiting.ctx.state = gesture_waiting;
    waiting.step(rise);
    EXPECT_EQ(waiting.ctx.state, gesture_waiting);
    EXPECT_EQ(latest_entries(waiting.ctx), repeated);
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

namespace {

// Any int32 reading is handled without overflow (the sanitizer build ends
// the test at the first one); huge readings only ever give the known codes.
TEST(Detector, ExtremeReadingsGiveKnownCodes)
{
    detector d;
    const int32_t extremes[] = {INT32_MAX, INT32_MIN, -7, 0, INT32_MAX - 1, INT32_MIN + 1, 65535};
    uint32_t state = 12345;
    for (int32_t i = 0; i < 3000; i++) {
        state = state * 1664525u + 1013904223u;
        int32_t a = extremes[(state >> 8) % 7];
        int32_t b = extremes[(state >> 16) % 7];
        int32_t code = d.step({a, b, 0});
        EXPECT_TRUE(code == gesture_none || code == gesture_up || code == gesture_down ||
                    code == gesture_hover || code == gesture_left || code == gesture_right)
            << code;
    }
}

} // namespace
