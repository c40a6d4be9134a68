// The tilt gain file: read on every sample so that another process can change
// the gain while the daemon runs.
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "common/common.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

static int32_t tilt_read_gain_text(char *text);
static int32_t tilt_parse_gain_text(const char *text, int32_t *gain, FILE *messages);

int32_t driver_get_tilt_data(int32_t *gain)
{
    char text[tilt_para_read_bytes + 1];
    int32_t n = tilt_read_gain_text(text);
    if (n < 0)
        return n;
    return tilt_parse_gain_text(text, gain, stdout);
}

int32_t tilt_take_gain_text(const char *bytes, size_t size, int32_t *gain, FILE *messages)
{
    // Only tilt_para_read_bytes are read from the file; a NUL inside ends
    // the text as it would for sscanf.
    char text[tilt_para_read_bytes + 1];
    common_copy_text(text, bytes, size, tilt_para_read_bytes);
    return tilt_parse_gain_text(text, gain, messages);
}

// The parse of a NUL-ended gain text and its message.
static int32_t tilt_parse_gain_text(const char *text, int32_t *gain, FILE *messages)
{

    // Parsed as a long long, which holds any 15-character number (a long is
    // only 32 bits on armv7), then saturated: an int conversion of an
    // out-of-range text would be undefined.
    long long value = 0;
    int count = sscanf(text, "%lld\n", &value);
    if (count != 1) {
        if (messages != nullptr)
            fprintf(messages, "driver_get_tilt_data: sscanf failed, err=%d\n", count);
        return count;
    }
    if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    *gain = (int32_t)value;
    return count;
}

void tilt_report_gain_open_failed(int32_t fd, FILE *messages)
{
    if (messages != nullptr)
        fprintf(messages, "open raw data fd(%s) failed, err=%d\n", tilt_para_path, fd);
}

// At most tilt_para_read_bytes, NUL-terminated. Returns the byte count or the
// failed open's or read's result.
static int32_t tilt_read_gain_text(char *text)
{
    int fd = common_open_data_file(tilt_para_path, O_RDONLY, 0);
    if (fd < 0) {
        tilt_report_gain_open_failed(fd, stdout);
        return fd;
    }
    return common_read_text(fd, text, tilt_para_read_bytes);
}
