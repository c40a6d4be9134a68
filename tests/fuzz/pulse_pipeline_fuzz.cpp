// Pulse mode's per-sample pipeline: channel sum, conditioning, rate estimate
// and the record cadence, over thousands of arbitrary sample triples per
// input, some runs starting just before the sample counter wraps. Checked on
// every sample: the counter stays in 0..60000, a record falls due exactly on
// every fifth count, the rate field is 0, -100 or 3000..20000, the
// conditioned value lies in -100..100, and the CSV line carries the same
// numbers. Once per input the result file's record is written and read
// back: 20 bytes, cut at 19 characters, and complete whenever the raw sum is
// one two driver readings can give.
#include <string>

#include "common/common.h"
#include "fuzz_support.h"
#include "pipeline_input.h"
#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"

static pipeline_capture capture;
static std::string result_path;

static void check_fields(const pulse_record_fields *record, bool due);
static void check_line(const char *line, int32_t x);
static void check_record(const pulse_record_fields *record, bool driver_range);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    result_path = fuzz_temp_dir() + "/pulse_res";
    pulse_result_path = result_path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // setup[2] & 1: start near the counter's wrap, setup[3] samples before it.
    uint8_t setup[4];
    pipeline_input in;
    int32_t samples = pipeline_begin(&in, data, size, setup, sizeof setup);
    pulse_state_clear();
    pulse_reset();
    if (setup[2] & 1)
        pulse_state.sample_count = pulse_count_limit + 1 - setup[3];
    pulse_record_fields last = {0, -100, 0};
    bool last_in_range = true;
    for (int32_t n = 0; n < samples; n++) {
        int32_t sample[3];
        pipeline_next(&in, sample);
        int32_t x = pulse_sum_channels(sample);
        pulse_record_fields record;
        bool due = pulse_step(x, &record);
        FUZZ_CHECK(record.x == x);
        check_fields(&record, due);
        pipeline_capture_begin(&capture);
        pulse_clog_print(clog_on, 0, x, pulse_state.last_rate, pulse_state.last_value);
        check_line(pipeline_capture_end(&capture), x);
        if (due) {
            last = record;
            last_in_range = pipeline_driver_range(sample[0]) && pipeline_driver_range(sample[1]);
        }
    }
    check_record(&last, last_in_range);
    return 0;
}

static void check_fields(const pulse_record_fields *record, bool due)
{
    FUZZ_CHECK(pulse_state.sample_count >= 0 && pulse_state.sample_count <= pulse_count_limit + 1);
    FUZZ_CHECK(due == (pulse_state.sample_count % pulse_record_interval == 0));
    int32_t rate = record->rate_centi;
    FUZZ_CHECK(rate == 0 || rate == -100 || (rate >= 3000 && rate <= 20000));
    FUZZ_CHECK(record->y >= -100 && record->y <= 100 && record->y == pulse_state.last_value);
}

// Reads the "%8.2f" rate field into hundredths; returns the next field.
static const char *rate_field(const char *p, int32_t *hundredths)
{
    while (*p == ' ')
        p++;
    bool negative = *p == '-';
    int32_t whole = 0;
    p = pipeline_int_field(p + negative, '.', &whole);
    if (p == nullptr || whole > 1000000 || p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9' ||
        p[2] != ',')
        return nullptr;
    int32_t value = whole * 100 + (p[0] - '0') * 10 + (p[1] - '0');
    *hundredths = negative ? -value : value;
    return p + 3;
}

static void check_line(const char *line, int32_t x)
{
    FUZZ_CHECK(pipeline_fields(line) == 4);
    int32_t head[2], hundredths = 0, got_y = 0;
    const char *p = pipeline_int_fields(line, head, 2);
    FUZZ_CHECK(p != nullptr && head[0] == 0 && head[1] == x);
    p = rate_field(p, &hundredths);
    FUZZ_CHECK(p != nullptr);
    p = pipeline_int_field(p, '\n', &got_y);
    FUZZ_CHECK(p != nullptr && *p == '\0' && got_y == pulse_state.last_value);
    // The line shows the rate to two places.
    double rate = hundredths / 100.0;
    FUZZ_CHECK(rate - pulse_state.last_rate < 0.006 && pulse_state.last_rate - rate < 0.006);
}

static void check_record(const pulse_record_fields *record, bool driver_range)
{
    FUZZ_CHECK(pulse_write_result(record->x, record->rate_centi, record->y) == 0);
    char bytes[pulse_record_size + 8];
    int fd = open(result_path.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    FUZZ_CHECK(n == pulse_record_size);
    char full[64];
    int len = snprintf(full, sizeof full, "%d %d %d \n", record->x, record->rate_centi, record->y);
    size_t text = strnlen(bytes, pulse_record_size);
    FUZZ_CHECK(text < pulse_record_size && text == (size_t)(len < 19 ? len : 19));
    FUZZ_CHECK(memcmp(bytes, full, text) == 0);
    if (driver_range)
        FUZZ_CHECK((int)text == len);
}
