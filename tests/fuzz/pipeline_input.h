// Sample triples for the per-sample pipeline targets, drawn from a fuzz
// input. The first bytes set up the run; the rest is read round and round,
// so a short input still drives thousands of samples. Each sample starts
// with a selector byte choosing how its triple is made: any int32 values,
// readings of the driver's own range, a small step from the previous
// sample, or the edge values (no reading, int32 limits).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Enough for every input to fill and wrap the longest history a mode keeps
// (pulse's ring of 1024), few enough for a million inputs in an hour or two.
enum : int32_t {
    pipeline_min_samples = 1100,
    pipeline_max_samples = 2100,
};

struct pipeline_input {
    const uint8_t *body;
    size_t size;
    size_t pos;
    int32_t previous[3];
};

inline uint8_t pipeline_byte(pipeline_input *in)
{
    if (in->size == 0)
        return 0;
    uint8_t b = in->body[in->pos];
    in->pos = (in->pos + 1) % in->size;
    return b;
}

inline uint32_t pipeline_u32(pipeline_input *in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | pipeline_byte(in);
    return v;
}

inline uint16_t pipeline_u16(pipeline_input *in)
{
    return (uint16_t)((pipeline_byte(in) << 8) | pipeline_byte(in));
}

// Splits off the set-up bytes (count of them: setup_size) and returns the
// number of samples to run, pipeline_min_samples..pipeline_max_samples.
inline int32_t pipeline_begin(pipeline_input *in, const uint8_t *data, size_t size, uint8_t *setup,
                              size_t setup_size)
{
    memset(setup, 0, setup_size);
    size_t n = size < setup_size ? size : setup_size;
    memcpy(setup, data, n);
    in->body = data + n;
    in->size = size - n;
    in->pos = 0;
    in->previous[0] = in->previous[1] = in->previous[2] = 0;
    uint32_t spread = (uint32_t)setup[0] << 8 | setup[1];
    return pipeline_min_samples + (int32_t)(spread % (pipeline_max_samples - pipeline_min_samples + 1));
}

// The driver writes each value with "%5d": a reading the daemon meets in
// practice lies in -9999..99999.
inline bool pipeline_driver_range(int32_t v)
{
    return v >= -9999 && v <= 99999;
}

inline void pipeline_next(pipeline_input *in, int32_t *sample)
{
    static const int32_t edges[] = {0, 1, -1, 0xFFFF, 65535, 99999, -9999, INT32_MAX, INT32_MIN,
                                    INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30), 2000};
    uint8_t selector = pipeline_byte(in);
    for (int i = 0; i < 3; i++) {
        switch (selector & 3) {
        case 0:
            sample[i] = (int32_t)pipeline_u32(in);
            break;
        case 1:
            sample[i] = pipeline_u16(in);
            break;
        case 2:
            // A small signed step, wrapping rather than overflowing.
            sample[i] = (int32_t)((uint32_t)in->previous[i] + (uint32_t)(int8_t)pipeline_byte(in));
            break;
        default:
            sample[i] = edges[pipeline_byte(in) % (sizeof edges / sizeof edges[0])];
            break;
        }
        selector >>= 2;
    }
    memcpy(in->previous, sample, sizeof in->previous);
}

// The mode's CSV line goes into a buffer: the printers write to stdout, so
// stdout is pointed at a memory stream for the one call.
struct pipeline_capture {
    char line[256];
    FILE *saved;
    FILE *memory;
};

inline void pipeline_capture_begin(pipeline_capture *capture)
{
    if (capture->memory == nullptr) {
        capture->memory = fmemopen(capture->line, sizeof capture->line - 1, "w");
        if (capture->memory == nullptr)
            abort();
    }
    rewind(capture->memory);
    capture->saved = stdout;
    stdout = capture->memory;
}

// Returns the line printed since pipeline_capture_begin.
inline const char *pipeline_capture_end(pipeline_capture *capture)
{
    fflush(capture->memory);
    long end = ftell(capture->memory);
    capture->line[end > 0 ? end : 0] = '\0';
    stdout = capture->saved;
    return capture->line;
}

// Counts the commas of a CSV line and checks it ends with its newline alone.
inline int pipeline_fields(const char *line)
{
    size_t len = strlen(line);
    if (len == 0 || line[len - 1] != '\n' || memchr(line, '\n', len - 1) != nullptr)
        return -1;
    int commas = 0;
    for (const char *p = line; *p != '\0'; p++)
        commas += *p == ',';
    return commas + 1;
}

// Reads one "%Nd" field of a CSV line (padding spaces, an optional minus,
// digits) that ends at end_char. Returns where the next field starts, or
// nullptr when the field is not a number of int32 range. Used instead of
// sscanf, whose sanitizer interceptor cost more than the mode step itself.
inline const char *pipeline_int_field(const char *p, char end_char, int32_t *value)
{
    while (*p == ' ')
        p++;
    bool negative = *p == '-';
    p += negative;
    int64_t v = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 11)
        v = v * 10 + (*p++ - '0');
    if (p == digits || *p != end_char)
        return nullptr;
    v = negative ? -v : v;
    if (v < INT32_MIN || v > INT32_MAX)
        return nullptr;
    *value = (int32_t)v;
    return p + 1;
}

// Reads count comma-ended int fields into values; returns the rest of the line.
inline const char *pipeline_int_fields(const char *p, int32_t *values, int count)
{
    for (int i = 0; i < count && p != nullptr; i++)
        p = pipeline_int_field(p, ',', &values[i]);
    return p;
}
