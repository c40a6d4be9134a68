/*
 * Tests pulse_condition_sample, which runs each raw sample through a baseline tracker and clamps
 * the deviation from the base to plus or minus 100. The deviation shifts into a six-slot FIR
 * history, the filtered result goes to last_value, and that value is pushed into a 1024-entry
 * ring. The baseline fields are inited, base_x8, far_count and base; samples more than 100 from
 * the base count as far and pull it harder. Fixed rows, edge cases and a random walk checked
 * against pulse_reference pin down every step.
 */
#include <gtest/gtest.h>

#include "pulse/pulse_test_support.h"
#include "reference/pulse_reference.h"

namespace {

class PulseCondition : public testing::Test {
protected:
    void SetUp() override { pulse_test_clear_state(); }

    // Baseline settled at the given value with an all-zero, primed FIR history.
    static void settle_at(int32_t base)
    {
        // base_x8 keeps eight times the base, so fractional moves survive between samples.
        pulse_state.baseline = {1, 8 * base, 0, base};
        pulse_state.fir_primed = 1;
    }
};

TEST_F(PulseCondition, FirstSampleSeedsBaselineAndConstantInputStaysZero)
{
    pulse_condition_sample(1234);
    EXPECT_EQ(pulse_state.baseline.inited, 1);
    EXPECT_EQ(pulse_state.baseline.base_x8, 8 * 1234);
    EXPECT_EQ(pulse_state.baseline.base, 1234);
    EXPECT_EQ(pulse_state.last_value, 0);
    for (int32_t v : pulse_state.fir_history)
        EXPECT_EQ(v, 0);
    for (int i = 0; i < 2000; i++)
        pulse_condition_sample(1234);
    EXPECT_EQ(pulse_state.last_value, 0);
    for (int32_t v : pulse_state.ring)
        EXPECT_EQ(v, 0);
}

TEST_F(PulseCondition, StepFollowsSlowThenFastThenNear)
{
    settle_at(1000);
    struct row { int32_t far_count, base_x8, base, d, y; };
    // Far samples move base_x8 a tenth of the way to 8 * 1500 = 12000 (8000 + 4000 / 10 = 8400),
    // and from the fifth far sample half the way (9375 + 2625 / 2 = 10687). Once the gap is 83 the
    // sample is near, the count resets and base_x8 becomes (15 * 11343 + 12000) / 16 = 11384. The
    // outputs fit FIR weights 1, 3, 4, 5, 6 and 8 over 27 with the newest last, so a lone 100
    // gives 800 / 27 = 29.
    const row expected[] = {{1, 8400, 1050, 100, 29},  {2, 8760, 1095, 100, 51},
                            {3, 9084, 1135, 100, 70},  {4, 9375, 1171, 100, 85},
                            {5, 10687, 1335, 100, 96}, {6, 11343, 1417, 83, 94},
                            {0, 11384, 1423, 77, 89},  {0, 11422, 1427, 73, 83}};
    for (const row &r : expected) {
        pulse_condition_sample(1500);
        EXPECT_EQ(pulse_state.baseline.far_count, r.far_count);
        EXPECT_EQ(pulse_state.baseline.base_x8, r.base_x8);
        EXPECT_EQ(pulse_state.baseline.base, r.base);
        // The deviation uses the base after this sample's update: 1500 - 1417 = 83.
        EXPECT_EQ(pulse_state.fir_history[5], r.d);
        EXPECT_EQ(pulse_state.last_value, r.y);
    }
}

TEST_F(PulseCondition, NearFarBoundaryAndClampAndTruncation)
{
    settle_at(1000);
    pulse_baseline_update(1100); // exactly 100 away: near
    EXPECT_EQ(pulse_state.baseline.far_count, 0);
    EXPECT_EQ(pulse_state.baseline.base_x8, (15 * 8000 + 8 * 1100) / 16);

    settle_at(1000);
    // 8000 + (8808 - 8000) / 10 = 8080.
    pulse_baseline_update(1101); // 101 away: far, 1/10 of the way
    EXPECT_EQ(pulse_state.baseline.far_count, 1);
    EXPECT_EQ(pulse_state.baseline.base_x8, 8080);

    // From the fifth far sample on the baseline moves half way; the clamp
    // then sees deviations of exactly +-100 and one beyond.
    const struct { int32_t x, d; } clamp_cases[] = {{800, -100}, {798, -100}, {1200, 100}, {1202, 100}};
    for (const auto &c : clamp_cases) {
        // far_count 5 gives a half-way move. 800 takes base_x8 to 7200 and base to 900, a
        // deviation of exactly -100, while 798 gives base 899 and -101, which is clamped.
        pulse_state.baseline = {1, 8000, 5, 1000};
        pulse_state.fir_primed = 0; // unprimed: y equals the clamped deviation
        pulse_condition_sample(c.x);
        EXPECT_EQ(pulse_state.fir_history[5], c.d) << c.x;
        EXPECT_EQ(pulse_state.last_value, c.d) << c.x;
    }

    pulse_state.baseline = {1, 0, 0, 0};
    pulse_baseline_update(-14); // base_x8 -7 and base -7 / 8 = 0, not -1
    EXPECT_EQ(pulse_state.baseline.base_x8, -7);
    EXPECT_EQ(pulse_state.baseline.base, 0);
}

TEST_F(PulseCondition, FirPrimesOnceAndResetKeepsItAndTheRing)
{
    pulse_state.baseline = {1, 8000, 0, 1000};
    // 1040 is near, so base_x8 becomes (120000 + 8320) / 16 = 8020 and base 1002, a deviation of
    // 38 that fills all six slots.
    pulse_condition_sample(1040); // unprimed: all slots take the deviation
    const int32_t d = pulse_state.fir_history[5];
    for (int32_t v : pulse_state.fir_history)
        EXPECT_EQ(v, d);
    EXPECT_EQ(pulse_state.last_value, d);
    EXPECT_EQ(pulse_state.fir_primed, 1);

    pulse_state.ring[700] = 55;
    // pulse_reset rewinds ring_pos and drops the baseline, but keeps the FIR history, its primed
    // flag, last_value and the ring contents.
    pulse_reset();
    EXPECT_EQ(pulse_state.ring_pos, 0);
    EXPECT_EQ(pulse_state.baseline.inited, 0);
    EXPECT_EQ(pulse_state.fir_primed, 1);
    EXPECT_EQ(pulse_state.last_value, d);
    EXPECT_EQ(pulse_state.ring[700], 55);

    pulse_condition_sample(5000); // reseeds: deviation 0 shifts into a primed history
    EXPECT_EQ(pulse_state.baseline.base, 5000);
    EXPECT_EQ(pulse_state.fir_history[5], 0);
    EXPECT_EQ(pulse_state.fir_history[4], d);
    // Slots 0 to 4 still hold d with weights summing to 19, and the new 0 in slot 5 adds nothing.
    EXPECT_EQ(pulse_state.last_value, (d * (1 + 3 + 4 + 5 + 6)) / 27);
}

TEST_F(PulseCondition, ExtremeRawValuesStayInRange)
{
    // Raw values at both 32-bit extremes must neither overflow the baseline arithmetic nor push
    // the output outside the clamp.
    for (int32_t x : {INT32_MAX, INT32_MIN, INT32_MAX, 0, INT32_MIN}) {
        pulse_condition_sample(x);
        EXPECT_GE(pulse_state.last_value, -100);
        EXPECT_LE(pulse_state.last_value, 100);
    }
    EXPECT_EQ(pulse_state.baseline.base, pulse_state.baseline.base_x8 / 8);
}

TEST_F(PulseCondition, RingWrapsAfter1024Pushes)
{
    for (int32_t k = 0; k < 1024; k++)
        pulse_ring_push(k % 100);
    // After 1024 pushes the position is back at 0, so the next push overwrites slot 0.
    EXPECT_EQ(pulse_state.ring_pos, 0);
    EXPECT_EQ(pulse_state.ring[1023], 1023 % 100);
    pulse_ring_push(-42);
    EXPECT_EQ(pulse_state.ring[0], -42);
    EXPECT_EQ(pulse_state.ring_pos, 1);
}

TEST_F(PulseCondition, MatchesLiteralStepsOnRandomWalk)
{
    static pulse_reference::condition_state ref = {};
    uint32_t seed = 12345;
    int32_t x = 3000;
    for (int i = 0; i < 20000; i++) {
        // A linear congruential generator with a fixed seed keeps the walk repeatable. Steps span
        // -30 to +30, and when the top byte is below 4, about one sample in 64, a jump of 600 up
        // or down forces far samples.
        seed = seed * 1664525u + 1013904223u;
        int32_t jump = (seed >> 24) < 4 ? 600 : 0; // occasional jumps exercise the far path
        x += (int32_t)((seed >> 8) % 61) - 30 + ((seed >> 20) & 1 ? jump : -jump);
        pulse_condition_sample(x);
        pulse_reference::condition(ref, x);
        ASSERT_EQ(pulse_state.last_value, ref.last_value) << i;
        ASSERT_EQ(pulse_state.baseline.base_x8, ref.base_x8) << i;
    }
    // After 20000 samples the ring and its write position must match the reference byte for byte
    // as well.
    EXPECT_EQ(pulse_state.ring_pos, ref.ring_pos);
    EXPECT_EQ(0, memcmp(pulse_state.ring, ref.ring, sizeof pulse_state.ring));
}

} // namespace
