/*
 * Tests the gesture angle helpers and gesture_classify. Angles are in units where 1024 is a half
 * turn: atan_quadrant and atan_ratio_lookup map a ratio in 1024ths onto atan_table, and
 * angle_atan2 extends that to the full circle, -1024..1024. The classify helper fills only the
 * fields classification reads: the table index, pair 0's peak and both best lags. A pair's lag
 * minus 132 is its delay; pair 0's delay is the x and pair 1's the y of the angle, so offsets {10,
 * 0} point at 0 and {0, 10} at 512.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gesture/gesture_detector.h"

namespace {

TEST(Angle, QuadrantTakesTheNextTablePointUp)
{
    // (1, 2) is the ratio 512, tangent 0.5, and atan(0.5) * 1024 / pi rounds to 151; (2, 1) is its
    // complement, 512 - 151 = 361.
    EXPECT_EQ(atan_quadrant(1, 2), 151);
    EXPECT_EQ(atan_quadrant(2, 1), 361);
    EXPECT_EQ(atan_quadrant(1, 3), 110); // ratio 341 takes the row of 358
    EXPECT_EQ(atan_quadrant(0, 7), 0);
    EXPECT_EQ(atan_quadrant(5, 5), 256);
    EXPECT_EQ(atan_quadrant(7, 0), 512);
    // A ratio equal to a row's takes that row (51 gives 16, the row of tangent 0.05); one above
    // takes the next row (52 gives 32, the row of 102).
    EXPECT_EQ(atan_ratio_lookup(1025), 256);
    EXPECT_EQ(atan_ratio_lookup(52), 32);
    EXPECT_EQ(atan_ratio_lookup(51), 16);
}

TEST(Angle, TableRowsAreTwentiethsOfTheTangent)
{
    // Row i holds tangent 0.05 * i: the ratio is 1024 times the tangent and the angle is the
    // arctangent times 1024 / pi, both rounded to nearest.
    for (int32_t i = 0; i < atan_table_rows; i++) {
        double tangent = 0.05 * i;
        EXPECT_EQ(atan_table[i].ratio, std::lround(1024 * tangent)) << "row " << i;
        EXPECT_EQ(atan_table[i].angle, std::lround(std::atan(tangent) * 1024 / M_PI))
            << "row " << i;
    }
}

TEST(Angle, FullCircle)
{
    // The first argument is y and the second x; a negative x with zero y gives +1024, never -1024.
    EXPECT_EQ(angle_atan2(1, 1), 256);
    EXPECT_EQ(angle_atan2(1, -1), 768);
    EXPECT_EQ(angle_atan2(-1, -1), -768);
    EXPECT_EQ(angle_atan2(-1, 1), -256);
    EXPECT_EQ(angle_atan2(10, 0), 512);
    EXPECT_EQ(angle_atan2(-10, 0), -512);
    EXPECT_EQ(angle_atan2(0, 3), 0);
    EXPECT_EQ(angle_atan2(0, -5), 1024);
    // Both zero has no angle and returns a fixed value outside -1024..1024.
    EXPECT_EQ(angle_atan2(0, 0), 305419896);
}

gesture_context classified(int32_t table, int32_t peak, int32_t lag0, int32_t lag1)
{
    gesture_context ctx{};
    ctx.direction_table_index = table;
    ctx.peak_correlation[0] = peak;
    ctx.best_lag[0] = lag0;
    ctx.best_lag[1] = lag1;
    return ctx;
}

int32_t classify(int32_t table, int32_t peak, int32_t lag0, int32_t lag1)
{
    gesture_context ctx = classified(table, peak, lag0, lag1);
    return gesture_classify(&ctx);
}

TEST(Classify, WeakMovementsCountForNothing)
{
    // A pair-0 peak below 1000 returns 0 whatever the lags; 1000 itself is enough.
    EXPECT_EQ(classify(1, 999, 140, 132), 0);
    EXPECT_EQ(classify(1, 999, 132, 132), 0);
    EXPECT_EQ(classify(1, -1, 100, 132), 0);
    EXPECT_EQ(classify(1, 1000, 140, 132), 1);
    // Pair 1's peak is not consulted.
    gesture_context ctx = classified(1, 1000, 140, 132);
    ctx.peak_correlation[1] = -5;
    EXPECT_EQ(gesture_classify(&ctx), 1);
}

TEST(Classify, NoDelayOnEitherPairIsHover)
{
    for (int32_t table = 0; table < direction_table_count; table++)
        EXPECT_EQ(classify(table, 1000, 132, 132), 4) << "table " << table;
}

TEST(Classify, UpDownTable)
{
    // Pair 0's lag above 132 with pair 1 at 132 gives angle 0, below 132 gives 1024.
    EXPECT_EQ(classify(1, 5000, 140, 132), 1);  // channel 0 leads: angle 0
    EXPECT_EQ(classify(1, 5000, 264, 132), 1);
    EXPECT_EQ(classify(1, 5000, 100, 132), 2);  // channel 1 leads: angle 1024
    EXPECT_EQ(classify(1, 5000, 0, 132), 2);
    EXPECT_EQ(classify(1, 5000, 132, 150), 1);  // +512 belongs to the first row
    EXPECT_EQ(classify(1, 5000, 132, 100), 1);  // -512 too
    EXPECT_EQ(classify(1, 5000, 120, 150), 2);  // past the right angle
}

TEST(Classify, OtherTables)
{
    EXPECT_EQ(classify(0, 5000, 140, 132), 0);
    // Table 2 maps angle 512 to 16 and angle 0 to 8.
    EXPECT_EQ(classify(2, 5000, 132, 150), 16);
    EXPECT_EQ(classify(2, 5000, 140, 132), 8); // angle 0: the earlier row
    EXPECT_EQ(classify(3, 5000, 132, 100), 8);
    EXPECT_EQ(classify(3, 5000, 142, 142), 1); // 256 on the border of up and right
    EXPECT_EQ(classify(4, 5000, 142, 122), 9);
    EXPECT_EQ(classify(7, 5000, 122, 142), 18);
    EXPECT_EQ(classify(7, 5000, 100, 132), 2);
    EXPECT_EQ(classify(8, 5000, 140, 132), 0); // no such table
}

TEST(Classify, CompassPointsOfEveryTable)
{
    // Lag offsets (pair 0, pair 1) that point at 0, 256, 512, ..., -256; a
    // point on the border of two rows takes the earlier row.
    const int32_t offsets[8][2] = {{10, 0},   {10, 10},  {0, 10},  {-10, 10},
                                   {-10, 0},  {-10, -10}, {0, -10}, {10, -10}};
    const int32_t want[direction_table_count][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {1, 1, 1, 2, 2, 2, 1, 1},
        {8, 16, 16, 16, 16, 8, 8, 8},
        {1, 1, 16, 16, 2, 2, 8, 8},
        {9, 17, 17, 18, 18, 10, 10, 9},
        {1, 17, 17, 18, 2, 10, 10, 9},
        {9, 17, 16, 18, 18, 10, 8, 9},
        {1, 17, 16, 18, 2, 10, 8, 9},
    };
    for (int32_t table = 0; table < direction_table_count; table++)
        for (int32_t point = 0; point < 8; point++)
            EXPECT_EQ(classify(table, 5000, 132 + offsets[point][0], 132 + offsets[point][1]),
                      want[table][point])
                << "table " << table << " angle " << 256 * (point <= 4 ? point : point - 8);
}

TEST(Classify, EveryTableCoversEveryAngle)
{
    for (int32_t table = 0; table < direction_table_count; table++) {
        for (int32_t angle = -1024; angle <= 1024; angle++) {
            bool covered = false;
            // A row covers an angle when it lies within low..high, both ends included.
            for (const direction_row &row : direction_table[table])
                covered = covered || (row.low <= angle && angle <= row.high);
            EXPECT_TRUE(covered) << "table " << table << " angle " << angle;
        }
    }
}

} // namespace
