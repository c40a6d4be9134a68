// Gesture mode's per-sample pipeline: the detector step and the CSV line of
// the daemon, over thousands of arbitrary sample triples per input. Besides
// the sanitizers' checks (signed overflow and bad conversions anywhere in the
// trackers, histories, correlation and classification), every code is one
// the daemon reports (none, up, down, hover), the best lags stay within the
// correlation's window, a peak is never below -1, and the CSV line has its
// ten fields with the code's label.
#include <cstring>

#include "fuzz_support.h"
#include "gesture/gesture.h"
#include "gesture/gesture_detector.h"
#include "pipeline_input.h"

static pipeline_capture capture;

static void check_line(const char *line, const int32_t *sample, int32_t code);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t setup[2];
    pipeline_input in;
    int32_t samples = pipeline_begin(&in, data, size, setup, sizeof setup);
    gesture_state_clear();
    for (int32_t n = 0; n < samples; n++) {
        int32_t sample[3];
        pipeline_next(&in, sample);
        int32_t code = gesture_step(sample);
        FUZZ_CHECK(code == gesture_none || code == gesture_up || code == gesture_down ||
                   code == gesture_hover);
        for (int pair = 0; pair < 2; pair++) {
            FUZZ_CHECK(gesture_detector_context.best_lag[pair] >= 0 &&
                       gesture_detector_context.best_lag[pair] <= 2 * correlation_max_shift);
            FUZZ_CHECK(gesture_detector_context.peak_correlation[pair] >= -1);
        }
        pipeline_capture_begin(&capture);
        gesture_clog_print(clog_on, 0, sample, code, &gesture_detector_context);
        check_line(pipeline_capture_end(&capture), sample, code);
    }
    return 0;
}

static void check_line(const char *line, const int32_t *sample, int32_t code)
{
    static const char *const labels[] = {"", "AAAA", "VVVV", "", "hhhh"};
    FUZZ_CHECK(pipeline_fields(line) == 10);
    int32_t v[9];
    const char *label = pipeline_int_fields(line, v, 9);
    FUZZ_CHECK(label != nullptr && v[0] == 0);
    FUZZ_CHECK(v[1] == sample[0] && v[2] == sample[1] && v[3] == sample[2] && v[4] == code);
    FUZZ_CHECK(v[5] == gesture_detector_context.peak_correlation[0] &&
               v[6] == gesture_detector_context.peak_correlation[1] &&
               v[7] == gesture_detector_context.best_lag[0] &&
               v[8] == gesture_detector_context.best_lag[1]);
    size_t n = strlen(labels[code]);
    FUZZ_CHECK(strncmp(label, labels[code], n) == 0 && label[n] == '\n');
}
