/*
 * Checks how an autocorrelation lag, or -1 for none, becomes a smoothed rate per minute. Valid raw
 * rates are truncated and weighted 1, 3, 5 and 8 over the oldest four of six history slots, then
 * divided by 17; invalid ones push -1 into a separate history smoothed the same way. The first
 * valid estimate fills the whole history, so every test starts from cleared state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "daemon/daemon.h"
#include "pulse/pulse_test_support.h"

namespace {

class PulseRate : public testing::Test {
protected:
    void SetUp() override { pulse_test_clear_state(); }

    // Calls run in order on shared state, so each result depends on the history left by the calls
    // before it.
    static std::vector<double> run_lags(std::initializer_list<int32_t> lags)
    {
        std::vector<double> results;
        for (int32_t lag : lags)
            results.push_back(pulse_rate_from_lag(lag));
        return results;
    }
};

// Fourth estimate: (83 + 3×83 + 5×83 + 8×100) / 17 = 1547 / 17 = 91; a new raw value first carries
// weight two estimates later.
TEST_F(PulseRate, ValidEstimatesAreSmoothedFromTwoEstimatesBack)
{
    // Truncated raw rates 83, 100, 71, 125, 50, 167.
    EXPECT_EQ(run_lags({60, 50, 70, 40, 100, 30}),
              (std::vector<double>{83, 83, 83, 91, 82, 102}));
}

// Lag 25 (about 201 per minute) counts as invalid like -1; the -1 entries reach the weighted slots
// one at a time, and the sum stays above -17 until the sixth, for example -16 / 17 truncates to 0.
TEST_F(PulseRate, InvalidEstimatesGiveZeroFiveTimesThenMinusOne)
{
    EXPECT_EQ(run_lags({-1, 25, -1, -1, 25, -1, -1, 25}),
              (std::vector<double>{0, 0, 0, 0, 0, -1, -1, -1}));
}

TEST_F(PulseRate, InvalidEstimatesLeaveTheValidHistoryAlone)
{
    EXPECT_EQ(run_lags({60, -1, 50, 25, -1, 70, -1, -1, 40}),
              (std::vector<double>{83, 0, 83, 0, 0, 83, 0, 0, 91}));
    // The sixth invalid estimate of the process gives -1 even after valid ones.
    EXPECT_EQ(pulse_rate_from_lag(-1), -1.0);
    EXPECT_EQ(pulse_rate_from_lag(70), 82.0); // (8 x 71 + 5 x 100 + 3 x 83 + 83) / 17
}

TEST_F(PulseRate, RangeBoundsAreInclusive)
{
    EXPECT_EQ(pulse_rate_smooth(200.0), 200.0);
    pulse_test_clear_state();
    EXPECT_EQ(pulse_rate_smooth(30.0), 30.0);
    pulse_test_clear_state();
    EXPECT_EQ(pulse_rate_smooth(200.00000001), 0.0);
    EXPECT_EQ(pulse_rate_smooth(29.99999999), 0.0);
    // Rates outside the inclusive range never enter the valid history, so it stays unprimed.
    EXPECT_EQ(pulse_state.rate_primed, 0);

    EXPECT_EQ(pulse_rate_from_lag(25), 0.0); // 201.37 per minute
    EXPECT_EQ(pulse_state.rate_primed, 0);
    // Still unprimed, lag 26 (about 193.6) fills the history and gives 193 directly.
    EXPECT_EQ(pulse_rate_from_lag(26), 193.0);
    pulse_test_clear_state();
    // 5034.17 / 167 is about 30.14, which truncates to 30, the inclusive lower bound.
    EXPECT_EQ(pulse_rate_from_lag(167), 30.0);
    EXPECT_EQ(pulse_rate_from_lag(0), 0.0); // no division by zero, just invalid
}

TEST_F(PulseRate, CalcRateOnAPeriodicRing)
{
    pulse_test_fill_periodic_ring(60, 80);
    // Lag 60 stores the truncated raw rate 83 in the newest history slot.
    EXPECT_EQ(pulse_calc_rate(), 83.0);
    EXPECT_EQ(pulse_state.rate_history[5], 83);
    pulse_test_clear_state();
    EXPECT_EQ(pulse_calc_rate(), 0.0); // empty ring: too weak
    EXPECT_EQ(pulse_state.invalid_history[5], -1);
}

TEST(PulseDoubleToInt, TruncatesTowardZeroAndSaturates)
{
    EXPECT_EQ(common_double_to_int(8299.999), 8299);
    EXPECT_EQ(common_double_to_int(-0.99), 0);
    EXPECT_EQ(common_double_to_int(-100.0), -100);
    EXPECT_EQ(common_double_to_int(1e300), INT32_MAX);
    EXPECT_EQ(common_double_to_int(-1e300), INT32_MIN);
    EXPECT_EQ(common_double_to_int(__builtin_nan("")), 0);
}

} // namespace
