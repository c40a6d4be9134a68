/*
 * Tests pulse_pick_period, which chooses a period lag from pulse_state.autocorr_table within the
 * given lags, and pulse_autocorr, which fills that table from the sample ring. The picker tests
 * write the table by hand. The later tests fill the ring and check the table against fixed values,
 * known periods and the literal loop in pulse_reference. SetUp clears the shared pulse_state
 * before each test.
 */
#include <gtest/gtest.h>

#include <random>

#include "pulse/pulse_test_support.h"
#include "reference/pulse_reference.h"

namespace {

class PulsePick : public testing::Test {
protected:
    void SetUp() override { pulse_test_clear_state(); }

    static void fill(double value)
    {
        for (double &entry : pulse_state.autocorr_table)
            entry = value;
    }
    // Every PulsePick check searches lags 25 to 167 unless it calls pulse_pick_period itself.
    static int32_t pick() { return pulse_pick_period(25, 167); }
};

TEST_F(PulsePick, EntryZeroBelow25IsTooWeak)
{
    fill(0.0);
    pulse_state.autocorr_table[60] = 20.0;
    // An entry 0 of 25 is strong enough and 24.9 is not, whatever the rest of the table holds.
    pulse_state.autocorr_table[0] = 25.0;
    EXPECT_EQ(pick(), 60);
    pulse_state.autocorr_table[0] = 24.9;
    EXPECT_EQ(pick(), -1);
}

TEST_F(PulsePick, NoPeakAboveMidpoints)
{
    for (int32_t lag = 0; lag < pulse_lag_count; lag++) // falls steadily: no dip
        pulse_state.autocorr_table[lag] = 100.0 - lag / 2.0;
    EXPECT_EQ(pick(), -1);

    fill(-10.0);
    pulse_state.autocorr_table[0] = 100.0;
    EXPECT_EQ(pick(), -1);

    fill(0.0);
    pulse_state.autocorr_table[0] = 100.0;
    // With entry 0 at 100 and the others at 0, 50 is the midpoint and must be beaten, even if only
    // by 0.000001.
    pulse_state.autocorr_table[60] = 50.0; // exactly the midpoint
    EXPECT_EQ(pick(), -1);
    pulse_state.autocorr_table[60] = 50.000001;
    EXPECT_EQ(pick(), 60);
}

TEST_F(PulsePick, NeedsValleyBeforePeak)
{
    fill(60.0);
    pulse_state.autocorr_table[0] = 100.0;
    pulse_state.autocorr_table[60] = 80.0;
    pulse_state.autocorr_table[120] = 0.0;
    EXPECT_EQ(pick(), -1);
    // The peak at 60 also needs an entry before it strictly below its midpoint: 40 ties and fails,
    // 39 passes.
    pulse_state.autocorr_table[30] = 40.0; // exactly the midpoint: no dip
    EXPECT_EQ(pick(), -1);
    pulse_state.autocorr_table[30] = 39.0;
    EXPECT_EQ(pick(), 60);
}

TEST_F(PulsePick, EqualMaximaTakeTheShortestLagAndRangeIsHonoured)
{
    fill(-50.0);
    pulse_state.autocorr_table[0] = 100.0;
    pulse_state.autocorr_table[40] = 80.0;
    pulse_state.autocorr_table[80] = 80.0;
    // Of two equal maxima the shorter lag wins. Raising the lower bound to 41 leaves 80, and a
    // larger entry at 170 lies outside the range.
    EXPECT_EQ(pick(), 40);
    EXPECT_EQ(pulse_pick_period(41, 167), 80);
    pulse_state.autocorr_table[170] = 95.0; // beyond the maximum lag
    EXPECT_EQ(pick(), 40);
}

TEST_F(PulsePick, AutocorrTaperAndEmptyRing)
{
    // A cleared ring gives entry 0 of 0, below the floor of 25, so no period is found.
    pulse_autocorr(335);
    EXPECT_EQ(pulse_state.autocorr_table[0], 0.0);
    EXPECT_EQ(pick(), -1);

    for (int32_t k = 0; k < pulse_ring_size; k++)
        pulse_ring_push(10); // mean product 100 at every lag
    pulse_autocorr(335);
    // Every product is 100, yet the entries fall with lag, 88.75 at 60 and 66.82 at 177, so the
    // table carries a taper that grows with lag.
    EXPECT_EQ(pulse_state.autocorr_table[0], 100.0);
    EXPECT_DOUBLE_EQ(pulse_state.autocorr_table[60], 88.75177459866769);
    EXPECT_DOUBLE_EQ(pulse_state.autocorr_table[167], 68.69243929962506);
    EXPECT_DOUBLE_EQ(pulse_state.autocorr_table[177], 66.81773506606967);
}

TEST_F(PulsePick, FindsThePeriodOfAPulseShape)
{
    for (int32_t period : {26, 45, 60, 97, 140}) {
        pulse_test_fill_periodic_ring(period, 80);
        pulse_autocorr(335);
        EXPECT_EQ(pick(), period);
    }
}

// The vectorised sum must give the very bits of the literal double loop.
TEST(PulseAutocorrEquivalence, RandomRingsMatchLiteralLoop)
{
    // A fixed seed makes every round repeat exactly.
    std::mt19937 gen(20240601);
    std::uniform_int_distribution<int32_t> value(-100, 100);
    std::uniform_int_distribution<int32_t> pos(0, 1023);
    double expected[pulse_lag_count];
    for (int round = 0; round < 200; round++) {
        for (int32_t &v : pulse_state.ring)
            v = value(gen);
        if (round % 4 == 1) // saturated values give the largest sums
            for (int32_t &v : pulse_state.ring)
                v = v < 0 ? -100 : 100;
        pulse_state.ring_pos = pos(gen);
        // Round 0 uses one sample and round 1 uses 847. Rounds divisible by 3 use 100 plus the
        // round number and the rest use 335; round 1 is also saturated.
        const int32_t n = round == 0 ? 1 : round == 1 ? 847 : round % 3 == 0 ? 100 + round : 335;
        pulse_autocorr(n);
        pulse_reference::autocorr(pulse_state.ring, pulse_state.ring_pos, n, expected);
        // memcmp compares raw bytes, so even a last-bit rounding difference fails.
        ASSERT_EQ(0, memcmp(expected, pulse_state.autocorr_table, sizeof expected))
            << "round " << round << " pos " << pulse_state.ring_pos << " n " << n;
    }
}

} // namespace
