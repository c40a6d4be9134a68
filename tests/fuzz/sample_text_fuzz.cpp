// The code attribute's answer: driver_parse_sample on whatever the driver
// could return, checked against the partial-parse rules of "%5d,%5d,%5d\n".
#include <cctype>

#include "driver/driver_text.h"
#include "fuzz_support.h"

// The most the sample read takes from the attribute.
static const size_t sample_read_bytes = 20;
// No five-character decimal field can give this, so it marks "not written".
static const int32_t untouched = 0x7eadbeef;

static int32_t expected_parse(const char *text, int32_t *values);
static const char *expected_field(const char *p, int32_t *value);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = fuzz_read_text(data, size, sample_read_bytes);
    int32_t got[3] = {untouched, untouched, untouched};
    int32_t want[3] = {untouched, untouched, untouched};
    int32_t count = driver_parse_sample(text, got);
    int32_t want_count = expected_parse(text, want);

    FUZZ_CHECK(count == want_count);
    for (int i = 0; i < 3; i++) {
        FUZZ_CHECK(got[i] == want[i]);
        // Parsed values, and only those, have left the sentinel.
        FUZZ_CHECK((got[i] != untouched) == (i < count));
        if (i < count)
            FUZZ_CHECK(got[i] >= -9999 && got[i] <= 99999);
    }
    free(text);
    return 0;
}

// The rules as a bring-up engineer reads them: each field skips white space
// and takes at most five characters, sign included; each comma must follow
// its number at once; a parse that stops early keeps what it had. The count
// is -1 when the text ends before the first number.
static int32_t expected_parse(const char *text, int32_t *values)
{
    const char *p = text;
    for (int32_t i = 0; i < 3; i++) {
        while (isspace((unsigned char)*p))
            p++;
        if (*p == '\0')
            return i == 0 ? -1 : i;
        p = expected_field(p, &values[i]);
        if (p == nullptr)
            return i;
        if (i < 2) {
            if (*p != ',')
                return i + 1;
            p++;
        }
    }
    return 3;
}

// One "%5d" field at p: returns the character after it, or nullptr when no
// digit came within the five characters.
static const char *expected_field(const char *p, int32_t *value)
{
    int32_t width = 5;
    int32_t sign = 1;
    if (*p == '-' || *p == '+') {
        sign = *p == '-' ? -1 : 1;
        p++;
        width--;
    }
    int32_t number = 0;
    int32_t digits = 0;
    while (digits < width && isdigit((unsigned char)*p)) {
        number = number * 10 + (*p - '0');
        digits++;
        p++;
    }
    if (digits == 0)
        return nullptr;
    *value = sign * number;
    return p;
}
