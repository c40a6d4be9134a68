// Tilt mode's per-sample routine, gain file and result file, in a temporary
// directory.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon/daemon.h"
#include "daemon/daemon_modes.h"
#include "driver/driver.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"
#include "support/test_files.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The 20-byte record: the text, then NUL bytes up to 20.
std::string record(const std::string &text)
{
    // Pads the text with NUL bytes up to tilt_result_bytes, the size of the record in the result
    // file.
    return text + std::string(tilt_result_bytes - text.size(), '\0');
}

// Each test gets its own temporary folder, holding the gain file tilt_para and the result file
// tilt_res.
struct TiltMode : testing::Test {
    temp_dir tmp;
    std::string dir = tmp.path();
    std::string para = tmp.file("tilt_para");
    std::string result = tmp.file("tilt_res");

    void SetUp() override
    {
        // The mode's paths point into this fixture's strings, so they are valid only while the
        // fixture lives. tilt_reset then clears the mode's state, so tests do not see each other's
        // baselines.
        tilt_para_path = para.c_str();
        tilt_result_path = result.c_str();
        tilt_reset();
        // clog output is off and the elapsed time is zero unless a test sets them.
        clog_flag = 0;
        pace_elapsed_us = 0;
    }

    // clog_flag is global, so it is turned off again for the tests that follow.
    void TearDown() override { clog_flag = 0; }

    // Runs one sample and returns what it printed.
    std::string process(int32_t s0, int32_t s1)
    {
        const int32_t sample[3] = {s0, s1, 77};
        CaptureStdout();
        // Each call must return 0. The mode reads the gain file, rewrites the record and prints to
        // stdout, which is captured.
        EXPECT_EQ(tilt_func_process(sample, clog_flag, pace_elapsed_us), 0);
        return GetCapturedStdout();
    }

    std::string missing_para_message() const
    {
        // The message the mode prints whenever the gain file cannot be opened.
        return "open raw data fd(" + para + ") failed, err=-1\n";
    }
};

// The I/O-free step and the CSV printer give the mode routine's line and
// record fields for the gain the routine read.
TEST_F(TiltMode, StepAndPrintReplayTheModeWithoutFiles)
{
    // Gain 1250 in the file, matching the gain passed to tilt_step below.
    write_file(para, "1250\n");
    clog_flag = clog_on;
    const int32_t readings[][2] = {{300, 200}, {340, 260}, {5000, 90}, {0, 65535}, {310, 210}};
    std::string mode_output;
    for (const auto &r : readings)
        mode_output += process(r[0], r[1]);
    // The reset makes the second pass start from the same baselines and history as the first.
    tilt_reset();
    CaptureStdout();
    for (const auto &r : readings) {
        const int32_t sample[3] = {r[0], r[1], 77};
        tilt_fields f;
        // tilt_step does the arithmetic without touching files, filling in the deltas, the tilt
        // value and its milli form.
        tilt_step(sample, 1250, &f);
        tilt_clog_print(clog_on, 0, f.delta0, f.delta1, f.tilt);
        // The second loop writes no files, so the result file still holds the mode's last record,
        // which must equal the last step's fields.
        if (&r == &readings[4]) {
            EXPECT_EQ(read_file(result), record(std::to_string(f.delta0) + " " +
                                                std::to_string(f.delta1) + " " +
                                                std::to_string(f.tilt_milli) + "\n"));
        }
    }
    EXPECT_EQ(GetCapturedStdout(), mode_output);
}

TEST_F(TiltMode, FirstSampleSetsBaselinesAndWritesRecord)
{
    // Without a gain file the message is printed, and the first sample sets the baselines with
    // both deltas recorded as 10.
    EXPECT_EQ(process(500, 700), missing_para_message());
    EXPECT_EQ(read_file(result), record("10 10 0\n"));
    // The baselines stay: equal readings keep the deltas at 10.
    process(500, 700);
    EXPECT_EQ(read_file(result), record("10 10 0\n"));

    // The umask can only be read by setting it, so it is set and then restored.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    // The result file is created with mode 0777 less the umask.
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

TEST_F(TiltMode, NegativeDeltasKeepAllThreeFields)
{
    process(500, 700);
    process(480, 650); // deltas -10 and -40
    // A history fed the same two samples in the same order gives the expected milli value.
    double reference[tilt_history_slots] = {};
    tilt_calc_angle_on(reference, 10, 10, 1.0);
    int32_t milli = tilt_value_to_milli(tilt_calc_angle_on(reference, -10, -40, 1.0));
    ASSERT_NE(milli, 0);
    EXPECT_EQ(read_file(result), record("-10 -40 " + std::to_string(milli) + "\n"));

    // Readers that take the deltas as unsigned still get 2^32 + delta.
    unsigned u0 = 0, u1 = 0;
    int t = 0;
    EXPECT_EQ(sscanf(read_file(result).c_str(), "%u %u %d", &u0, &u1, &t), 3);
    EXPECT_EQ(u0, 4294967286u);
    EXPECT_EQ(u1, 4294967256u);
    EXPECT_EQ(t, milli);

    // The widest deltas of a 16-bit sensor still fit with the tilt field.
    tilt_reset();
    // The baselines become 65535, and the next reading of 0 gives 10 + (0 - 65535) = -65525.
    process(65535, 65535);
    process(0, 0);
    EXPECT_EQ(read_file(result), record("-65525 -65525 0\n"));
}

TEST_F(TiltMode, ThirdFieldSpansPlusMinus4712AndNanGivesZero)
{
    process(500, 700);
    // Each delta is 10 + reading - baseline. Twelve samples fill the history, so the mean is the
    // full-scale value alone.
    for (int i = 0; i < 12; i++)
        process(500, 660); // d0 10, d1 -30: x clamped to +1
    EXPECT_EQ(read_file(result), record("10 -30 4712\n"));
    for (int i = 0; i < 12; i++)
        process(470, 700); // d0 -20, d1 10: x clamped to -1
    EXPECT_EQ(read_file(result), record("-20 10 -4712\n"));
    // Both deltas are 0, so the angle is NaN, which the record writes as 0.
    process(490, 690); // 0 / 0
    EXPECT_EQ(read_file(result), record("0 0 0\n"));
}

TEST_F(TiltMode, LongerResultFileKeepsItsTail)
{
    // Only the first 20 bytes of a 40-byte file are overwritten; the file is not truncated.
    write_file(result, std::string(40, 'X'));
    process(500, 700);
    EXPECT_EQ(read_file(result), record("10 10 0\n") + std::string(20, 'X'));
}

TEST_F(TiltMode, ExitLeavesZeroRecordEvenWhenRegistersFail)
{
    process(500, 660);
    char saved_send[driver_path_size];
    memcpy(saved_send, send_path, sizeof saved_send);
    // send_path is swapped for a path that cannot be opened and restored afterwards.
    strcpy(send_path, (dir + "/no/send").c_str());
    CaptureStdout();
    // exit still returns 0 and rewrites the record as zeros, although both register writes printed
    // failures.
    EXPECT_EQ(tilt_func_exit(), 0);
    std::string out = GetCapturedStdout();
    memcpy(send_path, saved_send, sizeof saved_send);
    EXPECT_EQ(out, "open send fd failed, err=-1\nopen send fd failed, err=-1\n");
    EXPECT_EQ(read_file(result), record("0 0 0\n"));
}

TEST_F(TiltMode, UnwritableResultFileIsReportedEverySample)
{
    // The open failure is printed on every sample, not just the first.
    tilt_result_path = "/nonexistent_dir/tilt_res";
    std::string expected = missing_para_message() +
                           "open /nonexistent_dir/tilt_res failed, err=-1\n";
    EXPECT_EQ(process(500, 700), expected);
    EXPECT_EQ(process(500, 700), expected);
}

TEST_F(TiltMode, InitStartsNewBaselinesEvenWhenRegisterReadFails)
{
    process(500, 700);
    char saved_recv[driver_path_size];
    memcpy(saved_recv, recv_path, sizeof saved_recv);
    strcpy(recv_path, (dir + "/no/recv").c_str());
    CaptureStdout();
    // init returns -1 when the register read fails, yet the next sample still becomes the new
    // baseline.
    EXPECT_EQ(tilt_func_init(&daemon_mode_lookup(daemon_mode_tilt)->setup), -1);
    GetCapturedStdout();
    memcpy(recv_path, saved_recv, sizeof saved_recv);
    process(900, 100);
    EXPECT_EQ(read_file(result).substr(0, 6), "10 10 ");
}

TEST_F(TiltMode, ClogLineShowsDeltasAndTiltValue)
{
    EXPECT_EQ(process(500, 700), missing_para_message());
    // Level 2 with 4321 us elapsed prints the time in six digits, the deltas in six columns and
    // the tilt to three decimals.
    clog_flag = 2;
    pace_elapsed_us = 4321;
    // The reset makes this sample a first sample again.
    tilt_reset();
    EXPECT_EQ(process(500, 700), missing_para_message() + "004321,    10,    10,   0.000\n");
    std::string nan_line = process(490, 690);
    EXPECT_NE(nan_line.find("004321,     0,     0,"), std::string::npos) << nan_line;
    EXPECT_NE(nan_line.find("nan\n"), std::string::npos) << nan_line;
}

struct TiltGainFile : TiltMode {
    // Reads the gain file directly and returns what it printed.
    std::string get(int32_t expected_result)
    {
        CaptureStdout();
        // driver_get_tilt_data stores into the gain it is given and returns 1 when a number was
        // read. It returns 0 when nothing matched and -1 for empty text or a missing file.
        EXPECT_EQ(driver_get_tilt_data(&tilt_state.gain), expected_result);
        return GetCapturedStdout();
    }
};

TEST_F(TiltGainFile, GainIsPickedUpAndKeptWhenFileGoes)
{
    write_file(para, "1500\n");
    // With a readable gain file nothing is printed.
    EXPECT_EQ(process(500, 700), "");
    EXPECT_EQ(tilt_state.gain, 1500);
    // d1 10 at gain 1.5 is t = 15 against d0 10: channel 1 reads higher.
    EXPECT_GT(std::stoi(read_file(result).substr(6)), 0);

    // Once the file is gone, each sample reports it and the gain already read stays.
    unlink(para.c_str());
    EXPECT_EQ(process(500, 700), missing_para_message());
    EXPECT_EQ(process(500, 700), missing_para_message());
    EXPECT_EQ(tilt_state.gain, 1500);
}

TEST_F(TiltGainFile, TextsThatAreNotNumbersKeepTheGain)
{
    const std::string fail = "driver_get_tilt_data: sscanf failed, err=";
    // A known gain shows that failed reads leave it unchanged.
    tilt_state.gain = 800;
    write_file(para, "");
    EXPECT_EQ(get(-1), fail + "-1\n");
    write_file(para, " \n\t");
    EXPECT_EQ(get(-1), fail + "-1\n");
    write_file(para, "gain=1500\n");
    EXPECT_EQ(get(0), fail + "0\n");
    EXPECT_EQ(tilt_state.gain, 800);
    unlink(para.c_str());
    EXPECT_EQ(get(-1), missing_para_message());
    EXPECT_EQ(tilt_state.gain, 800);
}

TEST_F(TiltGainFile, OnlyTheFirstFifteenBytesCount)
{
    // Leading spaces and a minus sign are read, and any text after the number is ignored.
    write_file(para, "  -250 rest is ignored\n");
    EXPECT_EQ(get(1), "");
    EXPECT_EQ(tilt_state.gain, -250);
    write_file(para, "00000000000000042\n"); // the 42 lies beyond byte 15
    EXPECT_EQ(get(1), "");
    // Only the first fifteen bytes, all zeros, are read, so the gain becomes 0.
    EXPECT_EQ(tilt_state.gain, 0);
    // Out of the int range: the nearest limit rather than a wrapped value.
    write_file(para, "99999999999\n");
    EXPECT_EQ(get(1), "");
    EXPECT_EQ(tilt_state.gain, INT32_MAX);
    write_file(para, "-99999999999\n");
    EXPECT_EQ(get(1), "");
    EXPECT_EQ(tilt_state.gain, INT32_MIN);
}

} // namespace
