// The tilt gain file: driver_get_tilt_data on any text another process may
// have left in it. The gain is either the last good one, untouched, or the
// number at the start of the first 15 bytes.
#include <cctype>
#include <climits>

#include "fuzz_support.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

static std::string para_path;

static int32_t expected_gain(const uint8_t *data, size_t size, int32_t last, bool *parsed,
                             bool *in_range);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_stdout();
    para_path = fuzz_temp_dir() + "/tilt_para";
    tilt_para_path = para_path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_file(para_path, data, size);
    // The last good gain comes from the input too, so that "unchanged" is
    // told from "parsed" whatever the text.
    int32_t last = size >= 4 ? (int32_t)((uint32_t)data[size - 1] << 24 | data[size - 2] << 16 |
                                         data[size - 3] << 8 | data[size - 4])
                             : 1000;
    int32_t gain = last;
    int32_t result = driver_get_tilt_data(&gain);

    bool parsed = false;
    bool in_range = false;
    int32_t want = expected_gain(data, size, last, &parsed, &in_range);
    if (!parsed) {
        FUZZ_CHECK(result == 0 || result == -1);
        FUZZ_CHECK(gain == last);
    } else if (in_range) {
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(gain == want);
    } else {
        // Too large for an int: either refused, or held at the nearest limit.
        FUZZ_CHECK(gain == last || gain == want);
    }
    return 0;
}

// "%d\n" on the first 15 bytes, as the file's format reads: white space, a
// sign, digits; the text ends at the first NUL. *in_range is false for a
// number outside int32, whose limit on that side is then returned.
static int32_t expected_gain(const uint8_t *data, size_t size, int32_t last, bool *parsed,
                             bool *in_range)
{
    std::string text(reinterpret_cast<const char *>(data), size < 15 ? size : 15);
    const char *p = text.c_str();
    while (isspace((unsigned char)*p))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    *parsed = isdigit((unsigned char)*p) != 0;
    if (!*parsed)
        return last;
    long long value = 0;
    for (; isdigit((unsigned char)*p); p++)
        value = value * 10 + (*p - '0');  // at most 15 digits: no overflow
    if (negative)
        value = -value;
    *in_range = value >= INT32_MIN && value <= INT32_MAX;
    if (!*in_range)
        return value < 0 ? INT32_MIN : INT32_MAX;
    return (int32_t)value;
}
