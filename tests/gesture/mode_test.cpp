// Gesture mode as the daemon frame drives it, with the driver's attributes
// pointed at temporary files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "daemon/daemon.h"
#include "daemon/daemon_modes.h"
#include "driver/driver.h"
#include "gesture/gesture.h"
#include "gesture/gesture_detector.h"
#include "gesture_traces.h"

namespace {

// Reads the whole file as bytes, NULs included; a file that cannot be opened gives an empty
// string.
std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets a fresh temporary folder with empty code and send files. recv points into a
// folder that does not exist, so gesture_func_init runs its failing register-read path. clog_flag,
// pace_elapsed_us and gesture_saved_reg1 are cleared first because these globals outlive each
// test, and init's stdout is kept in init_output for checking.
class GestureMode : public testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so afterwards pattern names the created folder.
        char pattern[] = "/tmp/gesture_mode_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        set_path(code_path, "code");
        set_path(send_path, "send");
        set_path(recv_path, "missing/recv"); // no register answers
        std::ofstream(dir + "/code").close();
        std::ofstream(dir + "/send").close();
        clog_flag = 0;
        pace_elapsed_us = 0;
        gesture_saved_reg1 = 0;
        testing::internal::CaptureStdout();
        init_result = gesture_func_init(&daemon_mode_lookup(daemon_mode_gesture)->setup);
        init_output = testing::internal::GetCapturedStdout();
    }

    void TearDown() override
    {
        // Clearing clog_flag stops later tests that never set it from printing lines.
        clog_flag = 0;
        std::remove((dir + "/code").c_str());
        std::remove((dir + "/send").c_str());
        rmdir(dir.c_str());
    }

    void set_path(char *path, const char *name)
    {
        snprintf(path, driver_path_size, "%s/%s", dir.c_str(), name);
    }

    // Feeds one sample with the fixture's current clog_flag and pace_elapsed_us, as the daemon
    // frame would pass them.
    int32_t process(int32_t a, int32_t b, int32_t c)
    {
        int32_t sample[3] = {a, b, c};
        return gesture_func_process(sample, clog_flag, pace_elapsed_us);
    }

    std::vector<int32_t> process_all(const std::vector<gesture_sample> &trace)
    {
        std::vector<int32_t> codes;
        for (const gesture_sample &s : trace)
            codes.push_back(process(s.first, s.second, s.third));
        return codes;
    }

    int32_t init_result = 0;
    std::string init_output;
};

TEST_F(GestureMode, FailedRegisterReadLeavesRegisterOneAlone)
{
    // Init reports -1 and the open failure. It still leaves direction table 1 selected and the
    // detector state unset, and register 1 is never written.
    EXPECT_EQ(init_result, -1);
    EXPECT_EQ(init_output, "open recv fd failed, err=-1\n");
    EXPECT_EQ(gesture_saved_reg1, 0);
    EXPECT_EQ(read_all(dir + "/send"), ""); // register 1 untouched
    EXPECT_EQ(gesture_detector_context.direction_table_index, 1);
    EXPECT_EQ(gesture_detector_context.state, gesture_unset);

    // Nothing was read, so nothing is "restored" either.
    testing::internal::CaptureStdout();
    gesture_func_exit();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_all(dir + "/send"), "");
}

TEST_F(GestureMode, FirstSampleLine)
{
    clog_flag = 2;
    testing::internal::CaptureStdout();
    // The line holds the six-digit elapsed time, the three inputs, the code, peak_correlation[0],
    // a zero field, best_lag[0] and one further field, with no label for code 0; the last two
    // fields both read 132 here.
    EXPECT_EQ(process(120, 85, 7), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "000000,  120,   85,    7,    0,    0,    0,   132,   132,\n");
}

TEST_F(GestureMode, NoReadingIsSkippedWithoutATrace)
{
    process(100, 33, 0);
    clog_flag = 2;
    static gesture_context before;
    std::memcpy(&before, &gesture_detector_context, sizeof before);
    testing::internal::CaptureStdout();
    // A sample with both of the first two channels at 65535 returns 0, prints nothing and leaves
    // every byte of the detector context unchanged. With only one channel at 65535, the sample is
    // processed normally.
    EXPECT_EQ(process(65535, 65535, 9), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::memcmp(&before, &gesture_detector_context, sizeof before), 0);

    testing::internal::CaptureStdout();
    process(65535, 0, 9);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(std::memcmp(&before, &gesture_detector_context, sizeof before), 0);
}

// The I/O-free step and the CSV printer, from a cleared record, print exactly
// what the mode routine prints; a second clear starts over identically.
TEST_F(GestureMode, StepAndPrintReplayTheModeWithoutTheDriver)
{
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    trace_swipe(trace, true);
    trace_quiet(trace, 5);
    trace_swipe(trace, false);
    // pace_elapsed_us stays 0 here, matching the 0 handed to gesture_clog_print in the replay.
    clog_flag = clog_on;
    gesture_state_clear();
    testing::internal::CaptureStdout();
    process_all(trace);
    std::string mode_output = testing::internal::GetCapturedStdout();
    // Two passes show that gesture_state_clear drops everything the first replay left behind.
    for (int32_t pass = 0; pass < 2; pass++) {
        gesture_state_clear();
        testing::internal::CaptureStdout();
        for (const gesture_sample &s : trace) {
            const int32_t sample[3] = {s.first, s.second, s.third};
            int32_t code = gesture_step(sample);
            gesture_clog_print(clog_on, 0, sample, code, &gesture_detector_context);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), mode_output) << pass;
    }
    EXPECT_NE(mode_output.find("AAAA"), std::string::npos);
    EXPECT_NE(mode_output.find("VVVV"), std::string::npos);
}

TEST_F(GestureMode, SwipesAreWrittenToTheDriverAndPrinted)
{
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    trace_swipe(trace, true);
    process_all(trace);
    // The driver file holds the code, a newline and eight NUL bytes, ten bytes in all.
    EXPECT_EQ(read_all(dir + "/code"), std::string("1\n\0\0\0\0\0\0\0\0", 10));

    clog_flag = 2;
    pace_elapsed_us = 6665;
    trace.clear();
    // Three quiet samples are enough because the trackers stay settled from the first trace within
    // this test.
    trace_quiet(trace, 3);
    trace_swipe(trace, false);
    testing::internal::CaptureStdout();
    std::vector<int32_t> codes = process_all(trace);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(codes.back(), 2);
    // The second write replaces the first code rather than appending after it.
    EXPECT_EQ(read_all(dir + "/code"), std::string("2\n\0\0\0\0\0\0\0\0", 10));
    // Searching back from the byte before the final newline finds where the last line begins.
    std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    const gesture_context &ctx = gesture_detector_context;
    char want[128];
    snprintf(want, sizeof want, "006665,  100,   33,    7,    2,%5d,    0,%6d,   132,VVVV\n",
             ctx.peak_correlation[0], ctx.best_lag[0]);
    EXPECT_EQ(last, want);
    // The down swipe must show a correlation of at least 1000 and move best_lag below the 132 it
    // starts at.
    EXPECT_GE(ctx.peak_correlation[0], 1000);
    EXPECT_LT(ctx.best_lag[0], 132);
}

TEST_F(GestureMode, HoverIsPrintedButNeverWritten)
{
    clog_flag = 2;
    std::vector<gesture_sample> trace;
    trace_quiet(trace, 20);
    // 150 samples held 400 and 100 above the quiet levels keep the hand in place long enough for
    // code 4.
    for (int32_t i = 0; i < 150; i++)
        trace.push_back({trace_base0 + 400, trace_base1 + 100, 7});
    testing::internal::CaptureStdout();
    std::vector<int32_t> codes = process_all(trace);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 4), codes.end());
    EXPECT_NE(out.find(",    4,"), std::string::npos);
    EXPECT_NE(out.find(",hhhh\n"), std::string::npos);
    // Hover reaches stdout as code 4 with the hhhh label, but it never reaches the code file,
    // which stays empty.
    EXPECT_EQ(read_all(dir + "/code"), "");
}

TEST_F(GestureMode, EveryCodeHasItsLabel)
{
    clog_flag = 2;
    pace_elapsed_us = 42;
    const int32_t sample[3] = {1, 2, 3};
    // Only the single codes 1, 2, 4, 8 and 16 have labels; 0 and mixes such as 9 and 18 print an
    // empty label.
    const struct {
        int32_t code;
        const char *label;
    } cases[] = {{1, "AAAA"}, {2, "VVVV"}, {4, "hhhh"}, {8, "<<<<"}, {16, ">>>>"},
                 {0, ""},     {9, ""},     {18, ""}};
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        gesture_clog_print(clog_flag, pace_elapsed_us, sample, c.code, &gesture_detector_context);
        std::string line = testing::internal::GetCapturedStdout();
        // The first 30 characters cover the time, the inputs and the code: "000042," is 7, each
        // input field 6, and the code is right-aligned in the last 5.
        EXPECT_EQ(line.substr(0, 30), std::string("000042,    1,    2,    3,") +
                                          (c.code < 10 ? "    " : "   ") + std::to_string(c.code))
            << "code " << c.code;
        EXPECT_EQ(line.substr(line.rfind(',') + 1), std::string(c.label) + "\n")
            << "code " << c.code;
    }
}

} // namespace
