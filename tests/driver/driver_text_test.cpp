/*
 * Tests the text formats without files. driver_format_command writes a register command into a
 * buffer and returns its size. driver_parse_sample reads up to three comma-separated numbers, and
 * driver_parse_reg_value reads a hex answer.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/driver_text.h"

namespace {

std::string command(int32_t reg, int32_t value)
{
    char record[driver_command_size];
    int32_t size = driver_format_command(record, sizeof record, reg, value);
    return std::string(record, size);
}

TEST(driver_command_test, short_commands_fill_the_five_byte_record)
{
    // Register and value go out in hex with a newline and a NUL: five bytes when the text is at
    // most three characters.
    EXPECT_EQ(command(0, 1), std::string("0 1\n\0", 5));
    EXPECT_EQ(command(1, 0xf), std::string("1 f\n\0", 5));
    // Five characters: the record has room for four, so the newline goes.
    EXPECT_EQ(command(1, 0x31), std::string("1 31\0", 5));
    EXPECT_EQ(command(1, 0x35), std::string("1 35\0", 5));
    EXPECT_EQ(command(1, 0x34), std::string("1 34\0", 5));
    // The register is hex too: 16 is "10".
    EXPECT_EQ(command(0x10, 1), std::string("10 1\0", 5));
}

TEST(driver_command_test, long_commands_go_whole_instead_of_losing_digits)
{
    // Past four characters the whole text goes, newline and NUL included: "1 131" gives seven
    // bytes.
    EXPECT_EQ(command(1, 0x131), std::string("1 131\n\0", 7));
    EXPECT_EQ(command(0, 0xffff), std::string("0 ffff\n\0", 8));
    EXPECT_EQ(command(0x1f, 0xab), std::string("1f ab\n\0", 7));
}

TEST(driver_sample_test, three_padded_numbers_parse_whole)
{
    int32_t data[3] = {0, 0, 0};
    EXPECT_EQ(driver_parse_sample("  120,   85,    7\n", data), 3);
    EXPECT_EQ(data[0], 120);
    EXPECT_EQ(data[1], 85);
    EXPECT_EQ(data[2], 7);
    // Signs and values up to 65535 fit the five-character width.
    EXPECT_EQ(driver_parse_sample("-1,65535,-9999", data), 3);
    EXPECT_EQ(data[0], -1);
    EXPECT_EQ(data[1], 65535);
    EXPECT_EQ(data[2], -9999);
}

TEST(driver_sample_test, short_texts_update_only_the_leading_values)
{
    int32_t data[3] = {1, 2, 3};
    EXPECT_EQ(driver_parse_sample("120,85\n", data), 2);
    EXPECT_EQ(data[0], 120);
    EXPECT_EQ(data[1], 85);
    EXPECT_EQ(data[2], 3);

    EXPECT_EQ(driver_parse_sample("", data), -1);
    // A non-number first gives 0 and leaves data[0] as it was.
    EXPECT_EQ(driver_parse_sample("x,1,2", data), 0);
    EXPECT_EQ(data[0], 120);
    // A comma must follow its number at once.
    EXPECT_EQ(driver_parse_sample("5 ,6,7", data), 1);
    EXPECT_EQ(data[0], 5);
}

TEST(driver_sample_test, each_number_takes_at_most_five_characters)
{
    int32_t data[3] = {0, 0, 0};
    // The width stops at five characters, so "123456" reads 12345. The left-over '6', where a
    // comma should be, ends the parse at one value.
    EXPECT_EQ(driver_parse_sample("123456,1,2", data), 1);
    EXPECT_EQ(data[0], 12345);
    EXPECT_EQ(driver_parse_sample("-1234,1,2", data), 3);
    EXPECT_EQ(data[0], -1234);
}

TEST(driver_register_test, answers_need_the_prefix_and_at_most_four_digits)
{
    // Hex digits parse in either case.
    EXPECT_EQ(driver_parse_reg_value("0x00AB\n"), 171);
    EXPECT_EQ(driver_parse_reg_value("0x00ab"), 171);
    EXPECT_EQ(driver_parse_reg_value("0xFFFF\n"), 0xFFFF);
    EXPECT_EQ(driver_parse_reg_value("0x12345\n"), 0x1234);
    // Longer answers are cut to four digits, never refused as too large.
    EXPECT_EQ(driver_parse_reg_value("0x1FFFF\n"), 0x1FFF);
    EXPECT_EQ(driver_parse_reg_value("0xFFFFFFFF\n"), 0xFFFF);
    // Without "0x" the answer is refused.
    EXPECT_EQ(driver_parse_reg_value("00AB\n"), -1);
    EXPECT_EQ(driver_parse_reg_value(""), -1);
    EXPECT_EQ(driver_parse_reg_value("0x\n"), -1);
    // A sign would otherwise wrap into a huge "value".
    EXPECT_EQ(driver_parse_reg_value("0x-1\n"), -1);
}

} // namespace
