// Runs pulse mode's per-sample routine over a sample trace ("v0,v1,v2" lines,
// one per loop cycle) and prints every rate estimate as
// "sample,seconds,rate" with the sample's 1-based index in the trace.
// Usage: ppg_rates TRACE   (the result records go to a temporary file)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/sample_rate.h"
#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"

static const double ppg_sample_rate = sample_rate_hz;

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TRACE\n", argv[0]);
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (in == nullptr) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    char dir[] = "/tmp/ppg_rates_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return 1;
    std::string result = std::string(dir) + "/pulse_res";
    pulse_result_path = result.c_str();
    pulse_reset(); // as pulse mode's start-up does

    long index = 0;
    int v0 = 0, v1 = 0, v2 = 0;
    while (fscanf(in, "%d,%d,%d", &v0, &v1, &v2) == 3) {
        index++;
        pulse_func_process((int32_t)(v0 + v1), clog_off, 0);
        if (pulse_state.sample_count % pulse_rate_interval == 0)
            printf("%ld,%.3f,%.0f\n", index, index / ppg_sample_rate, pulse_state.last_rate);
    }
    fclose(in);
    unlink(result.c_str());
    rmdir(dir);
    return 0;
}
