// The tilt angle arithmetic on a history of the test's own.
#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>

#include <gtest/gtest.h>

#include "daemon/daemon.h"
#include "tilt/tilt_internal.h"

namespace {

constexpr double weighted_half_pi = 1.5707963267948968; // 3 x asin(0.5)
constexpr double weighted_max = 4.71238898038469;       // 3 x asin(1.0)

struct TiltAngle : testing::Test {
    double history[tilt_history_slots] = {};
    double calc(int32_t d0, int32_t d1, double gain = 1.0)
    {
        return tilt_calc_angle_on(history, d0, d1, gain);
    }
    double newest() const { return history[tilt_history_slots - 1]; }
};

TEST_F(TiltAngle, WorkedExamplesFromFreshHistory)
{
    EXPECT_EQ(calc(10, 10), 0.0);
    EXPECT_EQ(newest(), 0.0);

    std::fill(std::begin(history), std::end(history), 0.0);
    EXPECT_EQ(calc(10, 30), 0.13089969389957473);
    EXPECT_EQ(newest(), weighted_half_pi);

    std::fill(std::begin(history), std::end(history), 0.0);
    EXPECT_EQ(calc(10, -30), 0.39269908169872414); // x = 2.0 clamped to 1.0
    EXPECT_EQ(newest(), weighted_max);
}

TEST_F(TiltAngle, ScaledChannelIsTruncatedTowardZero)
{
    double reference[tilt_history_slots] = {};
    EXPECT_EQ(calc(10, 15, 0.5), tilt_calc_angle_on(reference, 10, 7, 1.0));
    EXPECT_EQ(calc(10, -15, 0.5), tilt_calc_angle_on(reference, 10, -7, 1.0));
}

TEST_F(TiltAngle, MeanAlwaysDividesByTwelve)
{
    for (int k = 1; k <= 11; k++)
        EXPECT_DOUBLE_EQ(calc(10, 30), weighted_half_pi * k / 12.0) << k;
    EXPECT_EQ(calc(10, 30), weighted_half_pi);
    // The thirteenth call pushes the first sample out of the mean.
    EXPECT_DOUBLE_EQ(calc(10, 10), weighted_half_pi * 11.0 / 12.0);
    EXPECT_EQ(history[0], weighted_half_pi);
}

TEST_F(TiltAngle, ZeroOverZeroPoisonsExactlyTwelveResults)
{
    calc(10, 30);
    EXPECT_TRUE(std::isnan(calc(0, 0)));
    for (int i = 2; i <= 11; i++)
        EXPECT_TRUE(std::isnan(calc(10, 30))) << i;
    // |d1 x gain| below 1 with d0 = 0 is 0 / 0 as well.
    EXPECT_TRUE(std::isnan(calc(0, 1, 0.5)));
    for (int i = 1; i <= 11; i++)
        EXPECT_TRUE(std::isnan(calc(10, 30))) << i;
    EXPECT_EQ(calc(10, 30), weighted_half_pi);
}

TEST_F(TiltAngle, ZeroSumAndZeroGainGiveFullScale)
{
    calc(10, -10); // n = 0, x = -inf
    EXPECT_EQ(newest(), -weighted_max);
    calc(-10, 10); // n = 0, x = +inf
    EXPECT_EQ(newest(), weighted_max);
    calc(25, 400, 0.0); // t = 0, x = -1
    EXPECT_EQ(newest(), -weighted_max);
}

TEST_F(TiltAngle, SumWrapsLikeThirtyTwoBits)
{
    // t + d0 = 2^31 wraps to -2^31, which flips the ratio's sign compared to
    // a wide sum: x = (1 - INT_MAX) / INT_MIN, just below +1.
    calc(INT32_MAX, 1);
    EXPECT_GT(newest(), 4.7);
    EXPECT_LT(newest(), weighted_max);
}

TEST(TiltConversion, TruncatesSaturatesAndMapsNanToZero)
{
    EXPECT_EQ(common_double_to_int(7.9), 7);
    EXPECT_EQ(common_double_to_int(-7.9), -7);
    EXPECT_EQ(common_double_to_int(2147483647.9), INT32_MAX);
    EXPECT_EQ(common_double_to_int(-2147483648.9), INT32_MIN);
    EXPECT_EQ(common_double_to_int(3e9), INT32_MAX);
    EXPECT_EQ(common_double_to_int(-3e9), INT32_MIN);
    EXPECT_EQ(common_double_to_int(INFINITY), INT32_MAX);
    EXPECT_EQ(common_double_to_int(NAN), 0);

    EXPECT_EQ(tilt_value_to_milli(weighted_max), 4712);
    EXPECT_EQ(tilt_value_to_milli(-weighted_max), -4712);
    EXPECT_EQ(tilt_value_to_milli(-0.0009), 0);
    EXPECT_EQ(tilt_value_to_milli(NAN), 0);
}

TEST(TiltConversion, HugeProductSaturatesTheScaledChannel)
{
    double history[tilt_history_slots] = {};
    // d1 x gain far beyond the int range acts as INT_MAX: x > 1, clamped.
    tilt_calc_angle_on(history, -1000, 1000, 1e12);
    EXPECT_EQ(history[11], weighted_max);
    // A NaN gain makes the product count as 0, so x = -1.
    tilt_calc_angle_on(history, 1000, 1000, NAN);
    EXPECT_EQ(history[11], -weighted_max);
}

} // namespace
