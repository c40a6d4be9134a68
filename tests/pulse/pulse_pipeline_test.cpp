// Pulse mode sample by sample against the literal steps, over traces that
// reach every path: valid and invalid estimates, far jumps, and raw values
// at both ends of what the driver can deliver (two five-character numbers).
#include <gtest/gtest.h>

#include <random>

#include "pulse/pulse_test_support.h"
#include "reference/pulse_reference.h"
#include "support/test_files.h"

namespace {

const int32_t raw_min = -19998;
const int32_t raw_max = 199998;

class PulsePipeline : public testing::Test {
protected:
    void SetUp() override
    {
        pulse_test_clear_state();
        ref = {};
        path = dir.file("pulse_res");
        pulse_result_path = path.c_str();
    }

    // Feeds x to both and stops at the first difference.
    void feed(int32_t x)
    {
        pulse_func_process(x, clog_off, 0);
        pulse_reference::process(ref, x);
        ASSERT_EQ(pulse_state.last_value, ref.condition.last_value) << "sample " << samples;
        ASSERT_EQ(pulse_state.baseline.base_x8, ref.condition.base_x8) << "sample " << samples;
        ASSERT_EQ(pulse_state.last_rate, ref.last_rate) << "sample " << samples;
        if (pulse_state.sample_count % pulse_rate_interval == 0)
            (ref.last_rate >= 30.0 ? valid : invalid)++;
        samples++;
    }

    static pulse_reference::mode_state ref;
    temp_dir dir;
    std::string path;
    int32_t samples = 0, valid = 0, invalid = 0;
};

pulse_reference::mode_state PulsePipeline::ref;

TEST_F(PulsePipeline, PulseTracesWithDriftNoiseAndJumps)
{
    std::mt19937 gen(7301);
    std::uniform_int_distribution<int32_t> noise(-6, 6);
    const int32_t periods[] = {27, 40, 60, 85, 120, 160, 33, 75};
    const int32_t amplitudes[] = {150, 40, 400, 12, 90, 250, 3, 60};
    int32_t level = 4000;
    for (int32_t segment = 0; segment < 8 && !HasFatalFailure(); segment++) {
        const int32_t period = periods[segment], amplitude = amplitudes[segment];
        for (int32_t k = 0; k < 3000 && !HasFatalFailure(); k++) {
            if (k == 1500)
                level += segment % 2 ? 2500 : -1800; // the sensor moved
            level += noise(gen) / 3;                  // slow drift
            int32_t phase = k % period, rise = period / 4;
            int32_t shape = phase < rise ? 2 * amplitude * phase / rise
                                         : 2 * amplitude - 2 * amplitude * (phase - rise) / (period - rise);
            feed(level + shape + noise(gen));
        }
    }
    EXPECT_GT(valid, 50);
    EXPECT_GT(invalid, 20);
}

TEST_F(PulsePipeline, RawValuesAcrossTheWholeDriverRange)
{
    std::mt19937 gen(991);
    std::uniform_int_distribution<int32_t> any(raw_min, raw_max);
    for (int32_t k = 0; k < 4000 && !HasFatalFailure(); k++)
        feed(any(gen));
    for (int32_t k = 0; k < 2000 && !HasFatalFailure(); k++)
        feed(k % 2 ? raw_max : raw_min);
    // Long runs at one end, then a jump to the other: far, then near again.
    for (int32_t k = 0; k < 3000 && !HasFatalFailure(); k++)
        feed((k / 500) % 2 ? raw_min + k % 7 : raw_max - k % 5);
    EXPECT_GT(invalid, 50);
}

} // namespace
