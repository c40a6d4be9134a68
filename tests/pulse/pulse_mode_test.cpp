/*
 * Drives pulse mode's per-sample routine against a temporary result file and checks the record it
 * writes, how often it estimates, how its counter wraps and what its diagnostic line looks like.
 * Each test starts from cleared pipeline state, with pulse_result_path pointed at a fresh file in
 * a temp directory; record_text and has_record read that file back. Tests set the globals
 * pulse_state, clog_flag and pace_elapsed_us directly to reach a given count or rate.
 */
#include <gtest/gtest.h>

#include <climits>

#include <string>
#include <vector>
#include <cstring>
#include <unistd.h>

#include "daemon/daemon.h"
#include "daemon/daemon_modes.h"
#include "pulse/pulse_test_support.h"
#include "support/test_files.h"

namespace {

class PulseMode : public testing::Test {
protected:
    void SetUp() override
    {
        pulse_test_clear_state();
        path = dir.file("pulse_res");
        // pulse_result_path keeps a raw pointer into path, so path must outlive every write in the
        // test; a test that points it elsewhere keeps its own string alive for the whole test.
        pulse_result_path = path.c_str();
        clog_flag = 0;
    }
    // clog_flag is a global that some tests set nonzero; clearing it here and in SetUp stops
    // diagnostic lines from reaching other tests' stdout.
    void TearDown() override { clog_flag = 0; }

    // The record's text up to and including the NUL.
    std::string record_text() const
    {
        std::string bytes = read_file(path);
        // With no NUL in the file, find gives npos and npos + 1 wraps to 0, so the result is empty
        // instead of the whole file.
        return bytes.substr(0, bytes.find('\0') + 1);
    }
    bool has_record() const { return file_exists(path); }
    void process_until(int32_t count, int32_t x)
    {
        // Stops only on an exact match, so count must be a value the counter reaches (0 to 60000,
        // then it wraps); each call also pushes one conditioned value into the ring.
        while (pulse_state.sample_count != count)
            pulse_func_process(x, clog_flag, pace_elapsed_us);
    }

    temp_dir dir;
    std::string path;
};

// The frame hands pulse mode the whole triple; the signal is the wrapped
// sum of the first two values, whatever the third.
TEST_F(PulseMode, SampleEntryProcessesTheWrappedSumOfTwoChannels)
{
    const int32_t wraps[3] = {INT32_MAX, 1, 99};
    // INT32_MAX + 1 wraps to INT32_MIN, and the third value 99 plays no part.
    EXPECT_EQ(pulse_sum_channels(wraps), INT32_MIN);
    const int32_t sample[3] = {700, 300, -5};
    // 700 + 300 = 1000 is fed five times; the fifth call writes the first record, whose raw field
    // is that sum.
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(pulse_func_process_sample(sample, clog_off, 0), 0);
    EXPECT_EQ(record_text().substr(0, 5), "1000 ");
}

// The I/O-free step and the CSV printer give the mode routine's lines and
// records, over enough samples for several rate estimates.
TEST_F(PulseMode, StepAndPrintReplayTheModeWithoutFiles)
{
    // The first pass runs the full routine with file and clog lines; the second replays the same
    // inputs through pulse_step and pulse_clog_print, and both the records and stdout must match.
    clog_flag = clog_on;
    std::string mode_output;
    std::vector<std::string> records;
    testing::internal::CaptureStdout();
    for (int32_t i = 0; i < 600; i++) {
        // A 16-sample ramp of step 60 starts every 80 samples over a flat 2000, giving seven
        // estimates (at 83, 166, ..., 581) something periodic to find.
        pulse_func_process(2000 + 60 * ((i % 80) < 16 ? i % 80 : 0), clog_on, 0);
        // A record is written only on counts divisible by 5, so the file is read only then, giving
        // the records in order.
        if (pulse_state.sample_count % 5 == 0)
            records.push_back(record_text());
    }
    mode_output = testing::internal::GetCapturedStdout();
    // Clearing resets the counter and ring so pulse_step sees the same history as the first pass.
    pulse_test_clear_state();
    testing::internal::CaptureStdout();
    size_t next = 0;
    for (int32_t i = 0; i < 600; i++) {
        int32_t x = 2000 + 60 * ((i % 80) < 16 ? i % 80 : 0);
        pulse_record_fields f;
        if (pulse_step(x, &f)) {
            char text[20] = {0};
            snprintf(text, sizeof text, "%d %d %d \n", f.x, f.rate_centi, f.y);
            ASSERT_LT(next, records.size());
            // The expected string includes the NUL, as record_text does.
            EXPECT_EQ(records[next++], std::string(text, strlen(text) + 1)) << i;
        }
        // Pace 0 matches the first pass; last_rate and last_value are what pulse_step just left.
        pulse_clog_print(clog_on, 0, x, pulse_state.last_rate, pulse_state.last_value);
    }
    EXPECT_EQ(next, records.size());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), mode_output);
}

TEST_F(PulseMode, RecordIsTextNulAndFillerOfTwentyBytes)
{
    EXPECT_EQ(pulse_write_result(5000, 8300, -5), 0);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 20u);
    // The 14 characters and the NUL fill 15 bytes; the last five of the 20 are filler and not
    // checked.
    EXPECT_EQ(bytes.substr(0, 15), std::string("5000 8300 -5 \n\0", 15));
}

TEST_F(PulseMode, RecordOverwritesOnlyTheFirstTwentyBytes)
{
    std::string old(40, 'z');
    // A 40-byte file shows the write neither truncates nor touches bytes past the record's 20.
    write_file(path, old);
    pulse_write_result(1, 2, 3);
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("1 2 3 \n\0", 8));
    EXPECT_EQ(bytes.substr(20), old.substr(20));
}

TEST_F(PulseMode, UnopenableResultFileIsReportedAndProcessingGoesOn)
{
    std::string missing = dir.file("no/such/dir/pulse_res");
    pulse_result_path = missing.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(pulse_write_result(1, 2, 3), -1);
    // Count 5 is the next record, so one more failed open prints the second identical line and
    // processing carries on.
    process_until(5, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "open " + missing + " failed, err=-1\n" + "open " + missing + " failed, err=-1\n");
}

TEST_F(PulseMode, RecordsEveryFifthSampleAndEstimatesEvery83rd)
{
    pulse_func_process(1000, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.sample_count, 1);
    EXPECT_FALSE(has_record());
    process_until(5, 1000);
    // A constant input conditions to 0 and no estimate has run yet, so rate and value are both 0.
    EXPECT_EQ(record_text(), std::string("1000 0 0 \n\0", 11));

    // A strong pulse of period 60 in the ring makes the first estimate 83.
    pulse_test_fill_periodic_ring(60, 80);
    process_until(82, 1000);
    // The 82 samples just processed pushed values into the ring, so it is refilled right before
    // the estimate on sample 83.
    pulse_test_fill_periodic_ring(60, 80);
    pulse_func_process(1000, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.last_rate, 83.0);
    EXPECT_EQ(record_text(), std::string("1000 0 0 \n\0", 11)); // 83 writes no record
    process_until(85, 1000);
    EXPECT_EQ(record_text(), std::string("1000 8300 0 \n\0", 14));

    // At 415 (83 x 5) the estimate runs before the record is written.
    process_until(414, 1000);
    // Zeroing the whole ring makes the estimate at 415 too weak, and its 0 reaches the record
    // written on the same sample.
    memset(pulse_state.ring, 0, sizeof pulse_state.ring);
    pulse_func_process(1000, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.last_rate, 0.0);
    EXPECT_EQ(record_text(), std::string("1000 0 0 \n\0", 11));
}

TEST_F(PulseMode, RateFieldIsTheRateTimes100)
{
    const struct { double rate; const char *text; } cases[] = {
        {83.0, "7 8300 0 \n"}, {-1.0, "7 -100 0 \n"}, {0.0, "7 0 0 \n"}, {200.0, "7 20000 0 \n"}};
    for (const auto &c : cases) {
        // Two calls take the count from 3 to 5, a record count but no multiple of 83, so the
        // preset rate reaches the record unchanged; input 7 keeps value 0 in every case.
        pulse_state.sample_count = 3;
        pulse_state.last_rate = c.rate;
        pulse_func_process(7, clog_flag, pace_elapsed_us);
        pulse_func_process(7, clog_flag, pace_elapsed_us); // count 5
        EXPECT_EQ(record_text(), std::string(c.text) + '\0');
    }
}

TEST_F(PulseMode, CounterWrapsAfter60000)
{
    pulse_state.sample_count = 59999;
    pulse_state.last_rate = 7.0;
    pulse_func_process(10, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.sample_count, 60000);
    EXPECT_EQ(pulse_state.last_rate, 7.0); // 60000 is no multiple of 83
    EXPECT_TRUE(has_record());
    // Removing the file after each check lets has_record show whether the next sample wrote one.
    unlink(path.c_str());

    pulse_func_process(10, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.sample_count, 0);
    EXPECT_EQ(pulse_state.last_rate, 0.0); // estimate at 0: empty ring, invalid
    EXPECT_TRUE(has_record());       // and a record on the very next sample
    unlink(path.c_str());

    pulse_func_process(10, clog_flag, pace_elapsed_us);
    EXPECT_EQ(pulse_state.sample_count, 1);
    EXPECT_FALSE(has_record());
}

TEST_F(PulseMode, ExitLeavesNoRateRecordWithoutAnySample)
{
    testing::internal::CaptureStdout(); // no driver here: register messages
    EXPECT_EQ(pulse_func_exit(), 0);
    testing::internal::GetCapturedStdout();
    // With no sample processed the raw field is 0 and the rate field is -100, the -1 rate times
    // 100.
    EXPECT_EQ(record_text(), std::string("0 -100 0 \n\0", 11));
}

TEST_F(PulseMode, InitResetsPipelineAndFailsWithoutDriver)
{
    // Nonzero values make the reset visible; it happens even though init fails without a driver.
    pulse_state.ring_pos = 77;
    pulse_state.baseline.inited = 1;
    testing::internal::CaptureStdout();
    EXPECT_LT(pulse_func_init(&daemon_mode_lookup(daemon_mode_pulse)->setup), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pulse_state.ring_pos, 0);
    EXPECT_EQ(pulse_state.baseline.inited, 0);
}

TEST_F(PulseMode, ClogLinePerSample)
{
    // pace_elapsed_us is a global, put back to 0 at the end so later tests print a zero timestamp.
    pace_elapsed_us = 123;
    testing::internal::CaptureStdout();
    pulse_func_process(5000, clog_flag, pace_elapsed_us); // clog off: silent
    clog_flag = 2;
    // A nonzero clog_flag prints the elapsed microseconds padded to six digits, x, the rate to two
    // decimals and the value; last_rate is still 0 here.
    pulse_func_process(5000, clog_flag, pace_elapsed_us);
    pulse_clog_print(clog_flag, pace_elapsed_us, 5000, 83.0, -5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "000123,  5000,    0.00,    0\n"
              "000123,  5000,   83.00,   -5\n");
    pace_elapsed_us = 0;
}

} // namespace
