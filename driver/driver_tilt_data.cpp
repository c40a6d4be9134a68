// The tilt gain file: read on every sample so that another process can change
// the gain while the daemon runs.
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

int32_t driver_get_tilt_data(int32_t *gain)
{
    int fd = open(tilt_para_path, O_RDONLY);
    if (fd < 0) {
        printf("open raw data fd(%s) failed, err=%d\n", tilt_para_path, fd);
        return fd;
    }
    char text[tilt_para_read_bytes + 1] = {0};
    ssize_t n = read(fd, text, tilt_para_read_bytes);
    if (n < 0) {
        close(fd);
        return (int32_t)n;
    }
    close(fd);
    text[n] = '\0';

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
