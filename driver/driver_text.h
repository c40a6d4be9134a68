// Helpers shared by the driver transfers: reading a data file and the texts
// exchanged with the driver.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest command two 32-bit hex numbers can make.
enum : int32_t { driver_command_size = 20 };

// Reads a data file into text (max_bytes + 1 bytes, NUL-terminated); returns
// the byte count, or the failed open's or read's result after its message.
int32_t driver_read_text(const char *path, char *text, int32_t max_bytes);
// Parses "%5d,%5d,%5d\n" into data; returns the scanf count.
int32_t driver_parse_sample(const char *text, int32_t *data);
// Parses "0x%04X\n": at most four hex digits are taken, so "0x1FFFF" gives
// 0x1FFF. Returns the value 0..0xFFFF, or -1 (no digits, or a sign).
int32_t driver_parse_reg_value(const char *text);
// Formats the send command; returns the number of bytes to write.
int32_t driver_format_command(char *record, size_t size, int32_t reg, int32_t value);
