// The tilt gain file: read on every sample so that another process can change
// the gain while the daemon runs.
#include <climits>
#include <cstdio>

#include "driver/driver_text.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

int32_t driver_get_tilt_data(int32_t *gain)
{
    char text[tilt_para_read_bytes + 1];
    int32_t n = driver_read_text(tilt_para_path, text, tilt_para_read_bytes);
    if (n < 0)
        return n;

    // Parsed as a long long, which holds any 15-character number (a long is
    // only 32 bits on armv7), then saturated: an int conversion of an
    // out-of-range text would be undefined.
    long long value = 0;
    int count = sscanf(text, "%lld\n", &value);
    if (count != 1) {
        printf("%s: sscanf failed, err=%d\n", __func__, count);
        return count;
    }
    if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    *gain = (int32_t)value;
    return count;
}
