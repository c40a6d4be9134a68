// Pulse mode: register set-up and restore, the per-sample routine and the
// 20-byte result record that other software on the device reads.
#include "pulse/pulse.h"

#include <cstdio>

#include "daemon/daemon.h"
#include "driver/driver.h"
#include "pulse/pulse_internal.h"

const char *pulse_result_path = "/data/misc/pulse_res";

int32_t pulse_sample_count;
double pulse_last_rate;
int32_t pulse_saved_reg0;
int32_t pulse_saved_reg1;

static const int32_t pulse_reg1_value = 0x35;
static const int32_t pulse_reg0_value = 1;

int32_t pulse_func_init()
{
    pulse_reset();
    return driver_replace_reg_value(1, pulse_reg1_value, &pulse_saved_reg1);
}

int32_t pulse_func_init_after_enable()
{
    return driver_replace_reg_value(0, pulse_reg0_value, &pulse_saved_reg0);
}

static int32_t pulse_rate_field(double rate)
{
    return daemon_double_to_int(rate * 100.0);
}

int32_t pulse_func_process(int32_t x)
{
    if (pulse_sample_count > pulse_count_limit)
        pulse_sample_count = 0;
    else
        pulse_sample_count++;

    pulse_condition_sample(x);
    // The estimate runs first so a record on the same sample carries it.
    if (pulse_sample_count % pulse_rate_interval == 0)
        pulse_last_rate = pulse_calc_rate();
    if (pulse_sample_count % pulse_record_interval == 0)
        pulse_write_result(x, pulse_rate_field(pulse_last_rate), pulse_last_value);
    pulse_clog_print(x, pulse_last_rate, pulse_last_value);
    return 0;
}

// Leaves "no valid rate" (-100) behind for readers once pulse mode stops.
int32_t pulse_func_exit()
{
    driver_set_reg_value(0, pulse_saved_reg0);
    driver_set_reg_value(1, pulse_saved_reg1);
    pulse_write_result(0, -100, 0);
    return 0;
}

// The filler after the NUL is zero.
int32_t pulse_write_result(int32_t a, int32_t b, int32_t c)
{
    char record[pulse_record_size] = {0};
    snprintf(record, sizeof record, "%d %d %d \n", a, b, c);
    return daemon_write_record(pulse_result_path, record, sizeof record);
}

void pulse_clog_print(int32_t x, double rate, int32_t y)
{
    if (clog_flag == 0)
        return;
    printf("%06u,%6d,%8.2f,%5d\n", pace_elapsed_us, x, rate, y);
}
