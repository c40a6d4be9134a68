// Pulse mode: register set-up and restore, the per-sample routine and the
// 20-byte result record that other software on the device reads.
#include "pulse/pulse.h"

#include <cstdio>

#include "common/common.h"

#include "driver/driver.h"
#include "pulse/pulse_internal.h"

static int32_t pulse_rate_field(double rate);

const char *pulse_result_path = "/data/misc/pulse_res";

pulse_context pulse_state;

void pulse_state_clear()
{
    pulse_state = pulse_context{};
}

int32_t pulse_func_init(const mode_setup *setup)
{
    pulse_reset();
    return driver_replace_reg_value(driver_reg_config, setup->reg1_value, &pulse_state.saved_reg1);
}

int32_t pulse_func_init_after_enable(const mode_setup *setup)
{
    return driver_replace_reg_value(driver_reg_control, setup->reg0_value, &pulse_state.saved_reg0);
}

static int32_t pulse_rate_field(double rate)
{
    return common_double_to_int(rate * 100.0);
}

// The pulse signal is the sum of the first two channels; it wraps like the
// int32 it is, without signed overflow.
int32_t pulse_sum_channels(const int32_t *sample)
{
    return (int32_t)((uint32_t)sample[0] + (uint32_t)sample[1]);
}

int32_t pulse_func_process_sample(const int32_t *sample, uint8_t clog, uint32_t elapsed_us)
{
    return pulse_func_process(pulse_sum_channels(sample), clog, elapsed_us);
}

bool pulse_step(int32_t x, pulse_record_fields *record)
{
    if (pulse_state.sample_count > pulse_count_limit)
        pulse_state.sample_count = 0;
    else
        pulse_state.sample_count++;

    pulse_condition_sample(x);
    // The estimate runs first so a record on the same sample carries it.
    if (pulse_state.sample_count % pulse_rate_interval == 0)
        pulse_state.last_rate = pulse_calc_rate();
    record->x = x;
    record->rate_centi = pulse_rate_field(pulse_state.last_rate);
    record->y = pulse_state.last_value;
    return pulse_state.sample_count % pulse_record_interval == 0;
}

int32_t pulse_func_process(int32_t x, uint8_t clog, uint32_t elapsed_us)
{
    pulse_record_fields record;
    if (pulse_step(x, &record))
        pulse_write_result(record.x, record.rate_centi, record.y);
    pulse_clog_print(clog, elapsed_us, x, pulse_state.last_rate, pulse_state.last_value);
    return 0;
}

// Leaves "no valid rate" (-100) behind for readers once pulse mode stops.
int32_t pulse_func_exit()
{
    driver_set_reg_value(driver_reg_control, pulse_state.saved_reg0);
    driver_set_reg_value(driver_reg_config, pulse_state.saved_reg1);
    pulse_write_result(0, -100, 0);
    return 0;
}

// The filler after the NUL is zero.
int32_t pulse_write_result(int32_t a, int32_t b, int32_t c)
{
    char record[pulse_record_size] = {0};
    snprintf(record, sizeof record, "%d %d %d \n", a, b, c);
    return common_write_record(pulse_result_path, record, sizeof record);
}

void pulse_clog_print(uint8_t clog, uint32_t elapsed_us, int32_t x, double rate, int32_t y)
{
    if (clog == clog_off)
        return;
    printf("%06u,%6d,%8.2f,%5d\n", (unsigned)elapsed_us, x, rate, y);
}
