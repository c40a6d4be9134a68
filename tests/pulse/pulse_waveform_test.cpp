#include <gtest/gtest.h>

#include <cstdio>

#include "pulse/pulse_test_support.h"
#include "pulse/pulse_waveform.h"
#include "support/test_files.h"

namespace {

// The whole per-sample path over a pulse-like signal: after warm-up the
// record carries the rate within the resolution of the lag grid.
TEST(PulseWaveform, RecordCarriesTheRateAfterWarmUp)
{
    temp_dir dir;
    std::string path = dir.file("pulse_res");
    pulse_result_path = path.c_str();
    for (double bpm : {40.0, 55.0, 72.0, 90.0, 120.0, 150.0, 180.0}) {
        pulse_test_clear_state();
        pulse_reset();
        pulse_waveform wave(bpm, 99);
        int64_t k = 0;
        for (; k < 20 * 84; k++) // 20 s: a window of 512 samples and the smoothing
            pulse_func_process(wave.v0(k) + pulse_waveform::ambient);
        while (pulse_sample_count % 5 != 0)
            pulse_func_process(wave.v0(k++) + pulse_waveform::ambient);
        int raw = 0, field = 0, value = 0;
        ASSERT_EQ(sscanf(read_file(path).c_str(), "%d %d %d", &raw, &field, &value), 3);
        int32_t low = 0, high = 0;
        pulse_waveform::expected_field_range(bpm, &low, &high);
        EXPECT_GE(field, low) << bpm;
        EXPECT_LE(field, high) << bpm;
    }
}

} // namespace
