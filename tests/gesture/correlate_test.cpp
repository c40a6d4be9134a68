#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "gesture/gesture_detector.h"
#include "reference/gesture_reference.h"

namespace {

// Ages count back from the newest entry, which sits just before the write index.
void put_at_age(gesture_context &ctx, int32_t channel, int32_t age, int32_t value)
{
    int32_t p = ((ctx.ring_write_index - 1 - age) % history_ring_size + history_ring_size) %
                history_ring_size;
    ctx.history_ring[channel][p] = value;
}

struct correlation {
    int32_t peak;
    int32_t best_lag;
};

correlation run(gesture_context &ctx, int32_t c, int32_t pair = 0)
{
    ctx.movement_counter = c;
    correlate_pair(&ctx, pair);
    return {ctx.peak_correlation[pair], ctx.best_lag[pair]};
}

TEST(Correlation, QuietRingsPeakAtZeroOnTheFirstLag)
{
    gesture_context ctx{};
    ctx.best_lag[0] = 132;
    correlation r = run(ctx, 1);
    EXPECT_EQ(r.peak, 0);
    EXPECT_EQ(r.best_lag, 0);
}

TEST(Correlation, SingleSpikesGiveTheirDelay)
{
    const struct {
        int32_t age_a, age_b, best_lag, peak;
    } cases[] = {
        {20, 10, 142, 10989}, // A leads by 10 entries, 90 products summed
        {10, 20, 122, 10989}, // B leads
        {15, 15, 132, 9900},  // no delay, 100 products
        {98, 0, 230, 495000}, // two products at the window's edge
        {99, 0, 0, 0},        // outside every window
    };
    for (int32_t w : {0, 5, 500, 923}) {
        for (const auto &c : cases) {
            gesture_context ctx{};
            ctx.ring_write_index = w;
            put_at_age(ctx, 0, c.age_a, 100);
            put_at_age(ctx, 1, c.age_b, 100);
            correlation r = run(ctx, 1);
            EXPECT_EQ(r.best_lag, c.best_lag) << "ages " << c.age_a << "," << c.age_b;
            EXPECT_EQ(r.peak, c.peak) << "ages " << c.age_a << "," << c.age_b;
        }
    }
}

TEST(Correlation, PairOneReadsChannelsTwoAndThree)
{
    gesture_context ctx{};
    ctx.ring_write_index = 300;
    put_at_age(ctx, 2, 20, 100);
    put_at_age(ctx, 3, 10, 100);
    correlation r = run(ctx, 1, 1);
    EXPECT_EQ(r.best_lag, 142);
    EXPECT_EQ(r.peak, 10989);
    EXPECT_EQ(ctx.peak_correlation[0], 0);
}

TEST(Correlation, LongWindowsAreCappedByTheRing)
{
    // 792 * 793 divides evenly by both caps, so the score shows the count.
    gesture_context ctx{};
    ctx.ring_write_index = 17;
    put_at_age(ctx, 0, 400, 792);
    put_at_age(ctx, 1, 400, 793);
    correlation r = run(ctx, 28);
    EXPECT_EQ(r.best_lag, 132);
    EXPECT_EQ(r.peak, 990 * 793); // 792 products, not 991

    ctx = gesture_context{};
    put_at_age(ctx, 0, 400, 792);
    put_at_age(ctx, 1, 401, 793);
    r = run(ctx, 28);
    EXPECT_EQ(r.best_lag, 131);
    EXPECT_EQ(r.peak, 990 * 792); // 793 products
}

TEST(Correlation, SweepOneWrapsPastTheOldestEntry)
{
    // With the longest window, B taken 100 entries earlier runs back past the
    // oldest entry and on from the newest: A at age 829 meets B at age 5
    // there, and nowhere else. 891 products are summed at that lag.
    gesture_context ctx{};
    ctx.ring_write_index = 600;
    put_at_age(ctx, 0, 829, 1000);
    put_at_age(ctx, 1, 5, 1000);
    correlation r = run(ctx, 28);
    EXPECT_EQ(r.best_lag, 32);
    EXPECT_EQ(r.peak, 990 * (1000000 / 891));
}

TEST(Correlation, EqualMaximaKeepTheSmallestLag)
{
    gesture_context ctx{};
    ctx.ring_write_index = 40;
    put_at_age(ctx, 0, 15, 100);
    put_at_age(ctx, 1, 10, 100);
    put_at_age(ctx, 1, 20, 100);
    correlation r = run(ctx, 1);
    EXPECT_EQ(r.best_lag, 127); // not 137, which scores the same
    EXPECT_EQ(r.peak, 99 * (10000 / 95));
}

TEST(Correlation, AllNegativeScoresLeaveTheBestLag)
{
    // 65535 squared wraps to a negative product on every lag.
    gesture_context ctx{};
    for (int32_t ch = 0; ch < 2; ch++)
        for (int32_t i = 0; i < history_ring_size; i++)
            ctx.history_ring[ch][i] = 65535;
    ctx.best_lag[0] = 77;
    correlation r = run(ctx, 2);
    EXPECT_EQ(r.peak, -1);
    EXPECT_EQ(r.best_lag, 77);
}

// Ring contents of several kinds: sparse spikes, full range, values near
// 65535 where products and sums wrap, a movement-like stretch of rise in
// otherwise quiet rings, and any 32-bit value at all, negative ones included.
void fill_random(gesture_context &ctx, std::mt19937 &rng, int32_t kind)
{
    std::uniform_int_distribution<int32_t> full(0, 65535), high(60000, 65535), small(0, 300);
    std::uniform_int_distribution<int32_t> coin(0, 9), index(0, history_ring_size - 1);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int32_t ch = 0; ch < 4; ch++) {
        int32_t from = index(rng), to = index(rng);
        for (int32_t i = 0; i < history_ring_size; i++) {
            int32_t v = 0;
            switch (kind) {
            case 4:
                v = (from <= i && i <= to) ? full(rng) : 0;
                break;
            case 0:
                v = coin(rng) == 0 ? small(rng) : 0;
                break;
            case 1:
                v = full(rng);
                break;
            case 2:
                v = high(rng);
                break;
            case 5:
                v = coin(rng) < 5 ? any(rng) : 0;
                break;
            default:
                v = coin(rng) < 3 ? high(rng) : small(rng);
                break;
            }
            ctx.history_ring[ch][i] = v;
        }
    }
}

TEST(Correlation, AgreesWithTheLiteralVersion)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int32_t> index(0, history_ring_size - 1), count(1, 28);
    std::uniform_int_distribution<int32_t> lag(0, 264), pair(0, 1);
    static gesture_context fast, slow;
    for (int32_t trial = 0; trial < 4000; trial++) {
        fill_random(fast, rng, trial % 6);
        fast.ring_write_index = index(rng);
        fast.movement_counter = trial < 28 ? trial + 1 : count(rng);
        fast.best_lag[0] = lag(rng);
        fast.best_lag[1] = lag(rng);
        std::memcpy(&slow, &fast, sizeof fast);
        int32_t p = pair(rng);
        correlate_pair(&fast, p);
        gesture_reference::correlate_pair(&slow, p);
        ASSERT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0)
            << "trial " << trial << " pair " << p << " c " << fast.movement_counter << " w "
            << fast.ring_write_index << ": peak " << fast.peak_correlation[p] << " vs "
            << slow.peak_correlation[p] << ", lag " << fast.best_lag[p] << " vs "
            << slow.best_lag[p];
    }
}

} // namespace
