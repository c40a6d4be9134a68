/*
 * Tests cycle pacing. daemon_set_period picks pace_period_ns and pace_margin_ns for a mode. Each
 * daemon_calc_sleep_at call measures the time since the previous call into pace_elapsed_ns, then
 * either returns -1 or fills a sleep up to the target, which is the period less the margin.
 */
#include <gtest/gtest.h>

#include "daemon/daemon.h"

namespace {

class pace_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        clog_flag = 0;
        pace_elapsed_ns = 0;
        pace_elapsed_us = 0;
    }
    // One pacing call at the given clock reading; returns the request in ns,
    // or -1 when the cycle is not to sleep.
    int64_t call_at(int64_t sec, int64_t nsec)
    {
        struct timespec now = {(time_t)sec, (long)nsec};
        // Seeded with 99 so that a -1 call can be checked not to touch it.
        struct timespec request = {99, 99};
        if (daemon_calc_sleep_at(&request, &now) == -1) {
            EXPECT_EQ(request.tv_sec, 99) << "request must stay untouched";
            return -1;
        }
        EXPECT_EQ(request.tv_sec, 0);
        return request.tv_nsec;
    }
};

TEST_F(pace_test, periods_and_margins_by_mode)
{
    daemon_set_period(daemon_mode_gesture);
    EXPECT_EQ(pace_period_ns - pace_margin_ns, 4665123);
    daemon_set_period(daemon_mode_pulse);
    EXPECT_EQ(pace_period_ns, 11849109);
    // A margin equal to the period makes the target 0, so pulse never sleeps.
    EXPECT_EQ(pace_margin_ns, 11849109);
    daemon_set_period(daemon_mode_tilt);
    EXPECT_EQ(pace_period_ns - pace_margin_ns, 4924554);
    // An unknown mode gets the gesture values.
    daemon_set_period(42);
    EXPECT_EQ(pace_period_ns, 6665123);
    EXPECT_EQ(pace_margin_ns, 2000000);
}

TEST_F(pace_test, first_call_only_records_the_time)
{
    daemon_set_period(daemon_mode_gesture);
    EXPECT_EQ(call_at(100, 500), -1);
    EXPECT_EQ(pace_elapsed_ns, 0);
    EXPECT_EQ(pace_last_time.tv_sec, 100);
}

TEST_F(pace_test, short_intervals_sleep_up_to_the_target)
{
    daemon_set_period(daemon_mode_gesture);
    call_at(100, 1);
    // A 1 ms interval sleeps the rest of the target: 4665123 - 1000000 = 3665123.
    EXPECT_EQ(call_at(100, 1000001), 3665123);
    daemon_set_period(daemon_mode_tilt);
    call_at(100, 1);
    EXPECT_EQ(call_at(100, 1000001), 3924554);
}

TEST_F(pace_test, interval_equal_to_the_target_does_not_sleep)
{
    daemon_set_period(daemon_mode_gesture);
    call_at(100, 1);
    EXPECT_EQ(call_at(100, 1 + 4665123), -1);
    // An interval one nanosecond short of the target sleeps exactly 1 ns.
    EXPECT_EQ(call_at(100, 1 + 4665123 + 4665122), 1);
}

// Each sleeping cycle makes the next interval the sleep plus the work, 3165123 + 1500000 =
// 4665123, exactly the target. That cycle runs through, and the one after sleeps again.
TEST_F(pace_test, steady_work_alternates_sleeping_and_running_through)
{
    daemon_set_period(daemon_mode_gesture);
    int64_t now = 50000000001;
    const int64_t work = 1500000;
    call_at(now / 1000000000, now % 1000000000);
    for (int cycle = 0; cycle < 6; cycle++) {
        now += work;
        int64_t sleep = call_at(now / 1000000000, now % 1000000000);
        if (cycle % 2 == 0) {
            EXPECT_EQ(sleep, 4665123 - work) << cycle;
            now += sleep;
        } else {
            EXPECT_EQ(sleep, -1) << cycle;
        }
    }
}

TEST_F(pace_test, pulse_never_sleeps)
{
    daemon_set_period(daemon_mode_pulse);
    call_at(10, 5);
    for (int i = 1; i < 50; i++)
        EXPECT_EQ(call_at(10, 5 + i * 1000), -1);
}

TEST_F(pace_test, zero_nanoseconds_reading_counts_as_no_previous_call)
{
    daemon_set_period(daemon_mode_gesture);
    call_at(100, 0);
    // A previous reading with zero nanoseconds counts as no previous call, so this call only
    // records the time; the next, 1000 ns later, sleeps 4664123.
    EXPECT_EQ(call_at(100, 1000), -1);
    EXPECT_EQ(pace_elapsed_ns, 0);
    EXPECT_EQ(call_at(100, 2000), 4665123 - 1000);
}

TEST_F(pace_test, clock_set_back_sleeps_at_most_the_target)
{
    daemon_set_period(daemon_mode_tilt);
    call_at(200, 1);
    // Going back 50 s gives a negative interval, and the sleep is capped at the target.
    EXPECT_EQ(call_at(150, 1), 4924554);
    EXPECT_EQ(pace_elapsed_ns, -50000000000LL);
}

TEST_F(pace_test, csv_value_lags_one_interval_and_needs_clog)
{
    daemon_set_period(daemon_mode_gesture);
    call_at(1, 1);
    call_at(1, 3001);
    call_at(1, 8001);
    EXPECT_EQ(pace_elapsed_us, 0u) << "stays 0 without -clog";

    clog_flag = 2;
    pace_elapsed_ns = 0;
    daemon_set_period(daemon_mode_gesture);
    call_at(2, 1);
    EXPECT_EQ(pace_elapsed_us, 0u);
    call_at(2, 7001);
    EXPECT_EQ(pace_elapsed_us, 0u);
    call_at(2, 10001);
    // With clog set, pace_elapsed_us shows the interval before the latest one: the 7000 ns between
    // 1 and 7001 appears as 7 only at the call at 10001.
    EXPECT_EQ(pace_elapsed_us, 7u);
    call_at(2, 20001);
    EXPECT_EQ(pace_elapsed_us, 3u);
}

} // namespace
