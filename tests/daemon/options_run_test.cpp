/*
 * Tests option parsing and the run check. daemon_parse_options sets the globals daemon_mode and
 * clog_flag from exact arguments, and daemon_run_property maps a mode to its property name.
 * daemon_chk_run counts cycles in loop_count and reads that property only on every tenth. The
 * fixtures reset these globals, since each call changes only what it parses or counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "daemon/daemon.h"
#include "daemon/daemon_modes.h"
#include "platform/properties.h"
#include "support/test_files.h"

namespace {

void parse(std::vector<const char *> args)
{
    // argv[0] is the program name, so the options start at index 1.
    args.insert(args.begin(), "brenvod");
    daemon_parse_options((int)args.size(), const_cast<char **>(args.data()));
}

class options_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        daemon_mode = daemon_mode_gesture;
        clog_flag = 0;
    }
};

TEST_F(options_test, no_arguments_mean_gesture_mode_without_csv)
{
    parse({});
    EXPECT_EQ(daemon_mode, daemon_mode_gesture);
    EXPECT_EQ(clog_flag, 0);
}

TEST_F(options_test, last_mode_option_wins_and_clog_combines_with_any)
{
    parse({"-tilt", "-pulse"});
    EXPECT_EQ(daemon_mode, daemon_mode_pulse);
    // -clog sets clog_flag to 2 whatever mode options come before or after it.
    parse({"-pulse", "-clog", "-tilt"});
    EXPECT_EQ(daemon_mode, daemon_mode_tilt);
    EXPECT_EQ(clog_flag, 2);
}

TEST_F(options_test, other_arguments_are_ignored_silently)
{
    testing::internal::CaptureStdout();
    // Matching is exact: a different case, a suffix, a double dash, no dash or an empty argument
    // each leave the defaults and print nothing.
    parse({"-CLOG", "-pulse=1", "pulse", "--tilt", "-clogx", ""});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(daemon_mode, daemon_mode_gesture);
    EXPECT_EQ(clog_flag, 0);
}

TEST(run_property_test, each_mode_has_its_property_and_unknown_modes_are_gesture)
{
    EXPECT_STREQ(daemon_run_property(daemon_mode_gesture), "persist.service.orv.gesture");
    EXPECT_STREQ(daemon_run_property(daemon_mode_pulse), "persist.service.orv.pulse");
    EXPECT_STREQ(daemon_run_property(daemon_mode_tilt), "persist.service.orv.tilt");
    // Any value that is not a known mode falls back to the gesture property.
    EXPECT_STREQ(daemon_run_property(0), "persist.service.orv.gesture");
    EXPECT_STREQ(daemon_run_property(7), "persist.service.orv.gesture");
}

class run_check_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Properties are read from files in this folder, so each test starts with no property set.
        property_store_dir = store.c_str();
        daemon_mode = daemon_mode_tilt;
        loop_count = 0;
    }
    void TearDown() override
    {
        property_store_dir = "/data/property";
        daemon_mode = daemon_mode_gesture;
    }
    // Runs cycles until the first poll and returns its answer.
    int32_t run_to_poll()
    {
        // Runs at least one cycle and stops after the one that left loop_count on a multiple of
        // ten, which is the polling cycle.
        int32_t result = 1;
        do
            result = daemon_chk_run(daemon_mode_lookup(daemon_mode));
        while (loop_count % 10 != 0);
        return result;
    }

    temp_dir dir;
    std::string store = dir.path();
};

TEST_F(run_check_test, only_every_tenth_cycle_reads_the_property)
{
    testing::internal::CaptureStdout();
    for (int cycle = 1; cycle <= 9; cycle++)
        EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), 1) << "cycle " << cycle;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    // The tenth cycle reads the property; with no file it returns -1 and reports the failure.
    EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "property_get failed\n");
}

TEST_F(run_check_test, first_character_zero_stops_anything_else_runs)
{
    struct {
        const char *value;
        int32_t expected;
    } cases[] = {{"0", 0}, {"00", 0}, {"0abc", 0}, {"1", 1}, {"10", 1}, {" 0", 1}, {"x", 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(property_set("persist.service.orv.tilt", c.value), 0);
        EXPECT_EQ(run_to_poll(), c.expected) << "value '" << c.value << "'";
    }
}

TEST_F(run_check_test, the_poll_reads_the_property_of_the_current_mode)
{
    property_set("persist.service.orv.gesture", "1");
    property_set("persist.service.orv.tilt", "0");
    EXPECT_EQ(run_to_poll(), 0);
    daemon_mode = daemon_mode_gesture;
    EXPECT_EQ(run_to_poll(), 1);
}

// 59999 becomes 60000, a polling cycle that reads "1". The next call wraps to 30, also a multiple
// of ten, so it polls again and now sees "0". At 31 it does not poll and returns 1.
TEST_F(run_check_test, counter_wraps_from_60000_to_30_and_polls_twice_in_a_row)
{
    property_set("persist.service.orv.tilt", "1");
    loop_count = 59999;
    EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), 1);
    EXPECT_EQ(loop_count, 60000);
    property_set("persist.service.orv.tilt", "0");
    EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), 0);
    EXPECT_EQ(loop_count, 30);
    EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), 1);
    EXPECT_EQ(loop_count, 31);
}

} // namespace
