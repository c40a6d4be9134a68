/*
 * Tests the driver calls against plain files. Each call opens the attribute named by a global path
 * buffer, writes or reads a fixed-size record, and reports failures on stdout. SetUp points all
 * four buffers at empty files in a temp folder; TearDown empties the buffers so that later opens
 * fail.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/driver.h"
#include "support/test_files.h"

namespace {

// Plain files stand in for the attributes: what the calls write stays there
// to be read back byte for byte.
class driver_access_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        set(enable_path, "enable");
        set(code_path, "code");
        set(recv_path, "recv");
        set(send_path, "send");
    }
    void TearDown() override
    {
        enable_path[0] = code_path[0] = recv_path[0] = send_path[0] = '\0';
    }
    void set(char *path, const char *name)
    {
        // snprintf keeps the path within the driver_path_size buffer.
        snprintf(path, driver_path_size, "%s", dir.file(name).c_str());
        write_file(path, "");
    }

    temp_dir dir;
};

TEST_F(driver_access_test, enable_writes_two_bytes_for_any_nonzero_value)
{
    // The record is one digit and a NUL; any nonzero value writes "1".
    EXPECT_EQ(driver_enable_sensor(1), 0);
    EXPECT_EQ(read_file(enable_path), std::string("1\0", 2));
    EXPECT_EQ(driver_enable_sensor(0), 0);
    EXPECT_EQ(read_file(enable_path), std::string("0\0", 2));
    EXPECT_EQ(driver_enable_sensor(5), 0);
    EXPECT_EQ(read_file(enable_path), std::string("1\0", 2));
}

TEST_F(driver_access_test, gesture_code_is_a_ten_byte_hex_record)
{
    EXPECT_EQ(driver_set_gesture_code(2), 0);
    // The code goes out in hex, padded with NULs to ten bytes: 16 becomes "10".
    EXPECT_EQ(read_file(code_path), std::string("2\n\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(driver_set_gesture_code(16), 0);
    EXPECT_EQ(read_file(code_path).substr(0, 4), std::string("10\n\0", 4));
}

TEST_F(driver_access_test, sample_read_parses_the_code_attribute)
{
    int32_t data[3] = {0, 0, 0};
    write_file(code_path, "  120,   85,    7\n");
    EXPECT_EQ(driver_get_sensor_data(data), 3);
    EXPECT_EQ(data[2], 7);

    write_file(code_path, "  121,   86\n");
    testing::internal::CaptureStdout();
    // Two values return 2 with a message, and data[2] keeps the 7 from the read before.
    EXPECT_EQ(driver_get_sensor_data(data), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "driver_get_sensor_data: sscanf failed, err=2\n");
    EXPECT_EQ(data[0], 121);
    EXPECT_EQ(data[2], 7);

    write_file(code_path, "");
    testing::internal::CaptureStdout();
    // An empty attribute parses as end of input, -1.
    EXPECT_EQ(driver_get_sensor_data(data), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "driver_get_sensor_data: sscanf failed, err=-1\n");
}

TEST_F(driver_access_test, sample_read_never_looks_past_twenty_bytes)
{
    int32_t data[3] = {0, 0, 0};
    // The third number starts past byte 20, so only two parse.
    write_file(code_path, "1,2," + std::string(40, ' ') + "3\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_get_sensor_data(data), 2);
    testing::internal::GetCapturedStdout();
}

TEST_F(driver_access_test, register_traffic_has_the_exact_record_sizes)
{
    // A plain file answers the request itself, which does not parse.
    EXPECT_EQ(driver_get_reg_value(1), -1);
    // The call writes its five-byte request to recv, then reads recv back; the echoed request
    // lacks the "0x" prefix, so the answer is -1.
    EXPECT_EQ(read_file(recv_path), std::string("1\n\0\0\0", 5));

    EXPECT_EQ(driver_set_reg_value(1, 0x35), -1);
    // The write to send is "1 35" and a NUL, with no room for the newline.
    EXPECT_EQ(read_file(send_path), std::string("1 35\0", 5));
    EXPECT_EQ(read_file(recv_path), std::string("1\n\0\0\0", 5));
}

TEST_F(driver_access_test, missing_attributes_are_reported_with_the_open_result)
{
    // Emptying the paths makes every open fail.
    TearDown();
    int32_t data[3] = {4, 5, 6};
    struct {
        int32_t (*call)();
        const char *message;
    } cases[] = {
        {[] { return driver_enable_sensor(1); }, "open enable fd failed, err=-1\n"},
        {[] { return driver_set_gesture_code(1); }, "open raw data fd failed, err=-1\n"},
        {[] { return driver_get_reg_value(0); }, "open recv fd failed, err=-1\n"},
        {[] { return driver_set_reg_value(0, 1); }, "open send fd failed, err=-1\n"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver_get_sensor_data(data), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open raw data fd() failed, err=-1\n");
    // A failed open leaves data[0] at its 4.
    EXPECT_EQ(data[0], 4);
}

} // namespace
