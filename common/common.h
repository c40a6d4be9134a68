// Small pieces every subsystem may use: the fixed-length record writer for
// the files under /data/misc, the double-to-int conversion, and the CSV
// switch values.
#pragma once

#include <cstddef>
#include <cstdint>

// The CSV switch: -clog sets it to clog_on; anything nonzero prints.
enum : uint8_t {
    clog_off = 0,
    clog_on = 2,
};

// Opens a file under /data/misc never through a symbolic link and only when
// it is a regular file; flags and mode as for open(2). Returns the descriptor,
// or -1 (with nothing left open).
int common_open_data_file(const char *path, int flags, int mode);

// Writes a fixed-length record at the start of a file, creating it (0777)
// when missing and never truncating it. Returns 0 or the failed open's result
// after printing "open <path> failed, err=<result>".
int32_t common_write_record(const char *path, const char *record, int32_t size);

// Reads at most max_bytes from fd into text (max_bytes + 1 bytes) and ends
// them with a NUL so the text can be parsed safely; closes fd. Returns the
// byte count or the failed read's result.
int32_t common_read_text(int fd, char *text, int32_t max_bytes);
// The same bound for bytes that came from elsewhere (a replayed answer):
// at most max_bytes of them into text (max_bytes + 1 bytes), NUL-ended.
void common_copy_text(char *text, const char *bytes, size_t size, int32_t max_bytes);

// Truncation toward zero that saturates at the int32 limits; NaN gives 0.
int32_t common_double_to_int(double value);

// Adds or subtracts two int32 values, saturating at the int32 limits instead
// of overflowing. Inline: the gesture history calls them 132 times a sample.
inline int32_t common_add_saturated(int32_t a, int32_t b)
{
    int64_t sum = (int64_t)a + (int64_t)b;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : (int32_t)sum;
}

inline int32_t common_sub_saturated(int32_t a, int32_t b)
{
    int64_t difference = (int64_t)a - (int64_t)b;
    return difference > INT32_MAX ? INT32_MAX
           : difference < INT32_MIN ? INT32_MIN
                                    : (int32_t)difference;
}

// A mode's register set-up, from the daemon's table of modes: the value
// register 1 gets before the sensor is enabled, and the value register 0 gets
// after it (modes without an after-enable routine don't use it).
struct mode_setup {
    int32_t reg1_value;
    int32_t reg0_value;
};
