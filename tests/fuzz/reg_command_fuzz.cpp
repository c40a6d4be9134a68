// The send attribute's command: driver_format_command for any register and
// value. A command of at most five characters keeps its exact 5-byte record
// (four characters and the NUL); a longer one goes whole with its newline and
// NUL; either way the record reads back as the same register and value.
#include "driver/driver_text.h"
#include "fuzz_support.h"

static const int32_t send_record_bytes = 5;

static uint32_t take_word(const uint8_t *data, size_t size, size_t at, uint8_t bits);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte's nibbles pick how many low bits of each number are
    // kept (0 to 32), so short and long commands, and the edges between
    // them, come up often.
    uint8_t shape = size > 0 ? data[0] : 0;
    uint32_t reg = take_word(data, size, 1, (uint8_t)((shape & 15) * 32 / 15));
    uint32_t value = take_word(data, size, 5, (uint8_t)((shape >> 4) * 32 / 15));

    char command[32];
    int length = snprintf(command, sizeof command, "%x %x\n", reg, value);
    // The record the driver call passes, on the heap so an overrun shows.
    char *record = static_cast<char *>(malloc(driver_command_size));
    memset(record, '#', driver_command_size);
    int32_t bytes = driver_format_command(record, driver_command_size, (int32_t)reg, (int32_t)value);

    if (length <= send_record_bytes) {
        FUZZ_CHECK(bytes == send_record_bytes);
        FUZZ_CHECK(memcmp(record, command, send_record_bytes - 1) == 0);
        FUZZ_CHECK(record[send_record_bytes - 1] == '\0');
    } else {
        FUZZ_CHECK(bytes == length + 1);
        FUZZ_CHECK(bytes <= driver_command_size);
        FUZZ_CHECK(memcmp(record, command, length + 1) == 0);
    }
    unsigned int reg_back = 0;
    unsigned int value_back = 0;
    char sent[32] = {0};
    memcpy(sent, record, bytes);
    FUZZ_CHECK(sscanf(sent, "%x %x", &reg_back, &value_back) == 2);
    FUZZ_CHECK(reg_back == reg && value_back == value);
    free(record);
    return 0;
}

// Four bytes from data at offset at (zeros past the end), cut to the low bits.
static uint32_t take_word(const uint8_t *data, size_t size, size_t at, uint8_t bits)
{
    uint32_t word = 0;
    for (size_t i = 0; i < 4; i++)
        word |= (uint32_t)(at + i < size ? data[at + i] : 0) << (8 * i);
    return bits >= 32 ? word : word & ((UINT32_C(1) << bits) - 1);
}
