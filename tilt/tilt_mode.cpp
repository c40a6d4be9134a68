// Tilt mode: register set-up and restore, and per sample the deltas against
// the first reading, the gain file, the tilt value and the result file.
#include "tilt/tilt.h"

#include <cstdio>

#include "common/common.h"
#include "driver/driver.h"
#include "tilt/tilt_internal.h"

static int32_t tilt_delta(int32_t reading, int32_t base);

const char *tilt_para_path = "/data/misc/tilt_para";
const char *tilt_result_path = "/data/misc/tilt_res";

tilt_context tilt_state;

enum : int32_t { tilt_first_offset = 10 };

// Readings sit 10 counts above their baseline at the first sample; the
// difference wraps rather than overflow on absurd readings.
static int32_t tilt_delta(int32_t reading, int32_t base)
{
    return (int32_t)((uint32_t)reading - (uint32_t)base);
}

int32_t tilt_func_init(const mode_setup *setup)
{
    tilt_state.first_sample = 1;
    return driver_replace_reg_value(driver_reg_config, setup->reg1_value, &tilt_state.saved_reg1);
}

int32_t tilt_func_init_after_enable(const mode_setup *setup)
{
    return driver_replace_reg_value(driver_reg_control, setup->reg0_value, &tilt_state.saved_reg0);
}

void tilt_step(const int32_t *sample, int32_t gain, tilt_fields *fields)
{
    if (tilt_state.first_sample != 0) {
        tilt_state.first_sample = 0;
        tilt_state.base0 = tilt_delta(sample[0], tilt_first_offset);
        tilt_state.base1 = tilt_delta(sample[1], tilt_first_offset);
    }
    fields->delta0 = tilt_delta(sample[0], tilt_state.base0);
    fields->delta1 = tilt_delta(sample[1], tilt_state.base1);
    fields->tilt = tilt_calc_angle(fields->delta0, fields->delta1, (double)gain / 1000.0);
    fields->tilt_milli = tilt_value_to_milli(fields->tilt);
}

int32_t tilt_func_process(const int32_t *sample, uint8_t clog, uint32_t elapsed_us)
{
    // A missing or unreadable gain file keeps the last good gain.
    driver_get_tilt_data(&tilt_state.gain);
    tilt_fields fields;
    tilt_step(sample, tilt_state.gain, &fields);
    tilt_write_result(fields.delta0, fields.delta1, fields.tilt_milli);
    tilt_clog_print(clog, elapsed_us, fields.delta0, fields.delta1, fields.tilt);
    return 0;
}

int32_t tilt_func_exit()
{
    // Register 0 first, the reverse of the set-up; the file is reset even
    // when the registers can't be written.
    driver_set_reg_value(driver_reg_control, tilt_state.saved_reg0);
    driver_set_reg_value(driver_reg_config, tilt_state.saved_reg1);
    tilt_write_result(0, 0, 0);
    return 0;
}

// Deltas as signed decimals: a negative delta written as an unsigned 32-bit
// number would push the record past its 19 characters and lose the tilt
// value. Readers parsing with "%u" still get the same numbers.
int32_t tilt_write_result(int32_t delta0, int32_t delta1, int32_t tilt_milli)
{
    char record[tilt_result_bytes] = {0};
    snprintf(record, sizeof record, "%d %d %d\n", delta0, delta1, tilt_milli);
    return common_write_record(tilt_result_path, record, sizeof record);
}

void tilt_clog_print(uint8_t clog, uint32_t elapsed_us, int32_t delta0, int32_t delta1,
                     double tilt)
{
    if (clog != clog_off)
        printf("%06u,%6d,%6d,%8.3f\n", (unsigned)elapsed_us, delta0, delta1, tilt);
}

void tilt_reset()
{
    tilt_state = tilt_context{};
}
