// Results that must not depend on the target: long and time_t are 32 bits on
// armhf, char is unsigned on ARM. The same expectations run on every build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "daemon/daemon.h"
#include "daemon/daemon_modes.h"
#include "driver/driver.h"
#include "platform/properties.h"

namespace {

// Pacing spans more than 2^32 ns (about 4.3 s) once a cycle stalls; the
// interval must stay 64-bit on every target.
TEST(Portability, PacingIntervalIsSixtyFourBit)
{
    daemon_set_period(daemon_mode_gesture);
    clog_flag = 2;
    timespec request = {0, 0};
    // Near the end of a 32-bit time_t, so a narrowing on armhf would show.
    timespec first = {2147400000, 999999999};
    timespec second = {2147400001, 1000000};
    EXPECT_EQ(daemon_calc_sleep_at(&request, &first), -1);
    EXPECT_EQ(daemon_calc_sleep_at(&request, &second), 0);
    EXPECT_EQ(pace_elapsed_ns, 1000001);
    EXPECT_EQ(request.tv_sec, 0);
    EXPECT_EQ(request.tv_nsec, 6665123 - 2000000 - 1000001);

    timespec stalled = {2147405001, 1000000};  // 5000 s later
    EXPECT_EQ(daemon_calc_sleep_at(&request, &stalled), -1);
    EXPECT_EQ(pace_elapsed_ns, INT64_C(5000000000000));
    timespec next = {2147405001, 2000000};
    daemon_calc_sleep_at(&request, &next);
    // The CSV field is 32 bits and wraps alike everywhere.
    EXPECT_EQ(pace_elapsed_us, (uint32_t)(UINT64_C(5000000000) % (UINT64_C(1) << 32)));
    clog_flag = 0;
}

class PortabilityFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brenvod_port_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        unlink((dir + "/code").c_str());
        unlink((dir + "/pid").c_str());
        rmdir(dir.c_str());
    }
    void write_file(const std::string &name, const std::string &text)
    {
        FILE *file = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    std::string dir;
};

// Negative and five-column values parse the same with signed or unsigned char.
TEST_F(PortabilityFiles, SampleTripleKeepsSigns)
{
    write_file("code", "-1234,  -56,65535\n");
    snprintf(code_path, sizeof code_path, "%s/code", dir.c_str());
    int32_t data[3] = {0, 0, 0};
    EXPECT_EQ(driver_get_sensor_data(data), 3);
    EXPECT_EQ(data[0], -1234);
    EXPECT_EQ(data[1], -56);
    EXPECT_EQ(data[2], 65535);
}

TEST_F(PortabilityFiles, PidRecordIsTenBytes)
{
    std::string path = dir + "/pid";
    const char *saved = daemon_pid_path;
    daemon_pid_path = path.c_str();
    EXPECT_EQ(daemon_write_pid(12345678), 0);
    daemon_pid_path = saved;
    char record[16] = {0};
    FILE *file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fread(record, 1, sizeof record, file), 10u);
    fclose(file);
    EXPECT_EQ(std::string(record, 9), "12345678\n");
    EXPECT_EQ(record[9], '\0');
}

// Only a leading '0' stops the daemon; a first byte above 0x7f (negative as
// a signed char) must read as "run" like any other character.
TEST_F(PortabilityFiles, RunCheckLooksAtFirstByteOnly)
{
    const char *saved = property_store_dir;
    property_store_dir = dir.c_str();
    daemon_mode = daemon_mode_gesture;
    struct Case {
        const char *value;
        int32_t expected;
    };
    const Case cases[] = {{"\xc2\xb0" "C\n", 1}, {"\xff\n", 1}, {"0\xff\n", 0}, {"1\n", 1}};
    for (const Case &c : cases) {
        write_file("persist.service.orv.gesture", c.value);
        loop_count = 9;
        EXPECT_EQ(daemon_chk_run(daemon_mode_lookup(daemon_mode)), c.expected) << c.value;
    }
    unlink((dir + "/persist.service.orv.gesture").c_str());
    property_store_dir = saved;
}

}  // namespace
