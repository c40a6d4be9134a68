// Tilt mode's per-sample pipeline: deltas against the first reading, the
// angle for the current gain and its thousandths, over thousands of arbitrary
// sample triples per input, with the gain changed every few hundred samples
// to any int32 the gain file can hold. Checked on every sample: the
// thousandths lie in -4712..4712 (0 for a NaN angle), the angle in
// -3 pi / 2..3 pi / 2, and the CSV line carries the same numbers. Once per
// input the result file's record is written and read back: 20 bytes, the
// first 19 characters at most of the record's text.
#include <cmath>
#include <string>

#include "common/common.h"
#include "fuzz_support.h"
#include "pipeline_input.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

static pipeline_capture capture;
static std::string result_path;

static void check_fields(const tilt_fields *fields);
static void check_line(const char *line, const tilt_fields *fields);
static void check_record(const tilt_fields *fields);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    result_path = fuzz_temp_dir() + "/tilt_res";
    tilt_result_path = result_path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // setup[2]: samples between gain changes, in units of 8 (8..2048).
    uint8_t setup[3];
    pipeline_input in;
    int32_t samples = pipeline_begin(&in, data, size, setup, sizeof setup);
    int32_t period = 8 * (setup[2] + 1);
    tilt_reset();
    int32_t gain = 1000;
    tilt_fields fields = {};
    for (int32_t n = 0; n < samples; n++) {
        if (n > 0 && n % period == 0)
            gain = (int32_t)pipeline_u32(&in);
        int32_t sample[3];
        pipeline_next(&in, sample);
        tilt_step(sample, gain, &fields);
        check_fields(&fields);
        pipeline_capture_begin(&capture);
        tilt_clog_print(clog_on, 0, fields.delta0, fields.delta1, fields.tilt);
        check_line(pipeline_capture_end(&capture), &fields);
    }
    check_record(&fields);
    return 0;
}

static void check_fields(const tilt_fields *fields)
{
    FUZZ_CHECK(fields->tilt_milli >= -4712 && fields->tilt_milli <= 4712);
    if (std::isnan(fields->tilt)) {
        FUZZ_CHECK(fields->tilt_milli == 0);
        return;
    }
    FUZZ_CHECK(std::fabs(fields->tilt) <= 1.5 * M_PI + 1e-9);
    FUZZ_CHECK(fields->tilt_milli == (int32_t)(fields->tilt * 1000.0));
}

static void check_line(const char *line, const tilt_fields *fields)
{
    FUZZ_CHECK(pipeline_fields(line) == 4);
    int32_t head[3];
    const char *angle = pipeline_int_fields(line, head, 3);
    FUZZ_CHECK(angle != nullptr && head[0] == 0);
    FUZZ_CHECK(head[1] == fields->delta0 && head[2] == fields->delta1);
    char expected[32];
    snprintf(expected, sizeof expected, "%8.3f\n", fields->tilt);
    FUZZ_CHECK(strcmp(angle, expected) == 0);
}

static void check_record(const tilt_fields *fields)
{
    FUZZ_CHECK(tilt_write_result(fields->delta0, fields->delta1, fields->tilt_milli) == 0);
    char bytes[tilt_result_bytes + 8];
    int fd = open(result_path.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0);
    ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    FUZZ_CHECK(n == tilt_result_bytes);
    char full[64];
    int len = snprintf(full, sizeof full, "%d %d %d\n", fields->delta0, fields->delta1,
                       fields->tilt_milli);
    size_t text = strnlen(bytes, tilt_result_bytes);
    FUZZ_CHECK(text < tilt_result_bytes && text == (size_t)(len < 19 ? len : 19));
    FUZZ_CHECK(memcmp(bytes, full, text) == 0);
}
