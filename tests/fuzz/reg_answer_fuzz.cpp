// The recv attribute's answer: driver_parse_reg_value on whatever the driver
// could return. A register is 16 bits, so the result is a value in
// 0..0xFFFF or -1, and a well-formed answer gives exactly its digits.
#include <cctype>

#include "driver/driver_text.h"
#include "fuzz_support.h"

// The most the register read takes from the attribute.
static const size_t reg_read_bytes = 10;

static int32_t plain_answer(const char *text);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = fuzz_read_text(data, size, reg_read_bytes);
    int32_t value = driver_parse_reg_value(text);

    FUZZ_CHECK(value == -1 || (value >= 0 && value <= 0xFFFF));
    if (strncmp(text, "0x", 2) != 0)
        FUZZ_CHECK(value == -1);
    int32_t plain = plain_answer(text);
    if (plain >= 0)
        FUZZ_CHECK(value == plain);
    free(text);
    return 0;
}

// "0x" and one to four hex digits: the answer's unambiguous form. Returns
// its value, or -1 for other texts. Digits that begin with a second "0x"
// would read as a prefix; they are left to the range check.
static int32_t plain_answer(const char *text)
{
    if (strncmp(text, "0x", 2) != 0)
        return -1;
    const char *p = text + 2;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        return -1;
    int32_t value = 0;
    int32_t digits = 0;
    for (; digits < 4 && isxdigit((unsigned char)p[digits]); digits++) {
        int c = tolower((unsigned char)p[digits]);
        value = value * 16 + (isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    return digits > 0 ? value : -1;
}
