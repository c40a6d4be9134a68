// Tilt mode: register set-up and restore, and per sample the deltas against
// the first reading, the gain file, the tilt value and the result file.
#include "tilt/tilt.h"

#include <cstdio>

#include "daemon/daemon.h"
#include "driver/driver.h"
#include "tilt/tilt_internal.h"

const char *tilt_para_path = "/data/misc/tilt_para";
const char *tilt_result_path = "/data/misc/tilt_res";

int32_t tilt_first_sample = 1;
int32_t tilt_base0 = 2000;
int32_t tilt_base1 = 2000;
int32_t tilt_gain = 1000;
int32_t tilt_saved_reg0;
int32_t tilt_saved_reg1;

static const int32_t tilt_reg1_setting = 0x34;
static const int32_t tilt_reg0_setting = 0x01;

// Readings sit 10 counts above their baseline at the first sample; the
// difference wraps rather than overflow on absurd readings.
static int32_t tilt_delta(int32_t reading, int32_t base)
{
    return (int32_t)((uint32_t)reading - (uint32_t)base);
}

int32_t tilt_func_init()
{
    tilt_first_sample = 1;
    return driver_replace_reg_value(1, tilt_reg1_setting, &tilt_saved_reg1);
}

int32_t tilt_func_init_after_enable()
{
    return driver_replace_reg_value(0, tilt_reg0_setting, &tilt_saved_reg0);
}

int32_t tilt_func_process(const int32_t *sample)
{
    if (tilt_first_sample != 0) {
        tilt_first_sample = 0;
        tilt_base0 = tilt_delta(sample[0], 10);
        tilt_base1 = tilt_delta(sample[1], 10);
    }
    int32_t d0 = tilt_delta(sample[0], tilt_base0);
    int32_t d1 = tilt_delta(sample[1], tilt_base1);

    // A missing or unreadable gain file keeps the last good gain.
    driver_get_tilt_data(&tilt_gain);
    double tilt = tilt_calc_angle(d0, d1, (double)tilt_gain / 1000.0);

    tilt_write_result(d0, d1, tilt_value_to_milli(tilt));
    tilt_clog_print(d0, d1, tilt);
    return 0;
}

int32_t tilt_func_exit()
{
    // Register 0 first, the reverse of the set-up; the file is reset even
    // when the registers can't be written.
    driver_set_reg_value(0, tilt_saved_reg0);
    driver_set_reg_value(1, tilt_saved_reg1);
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
    return daemon_write_record(tilt_result_path, record, sizeof record);
}

void tilt_clog_print(int32_t delta0, int32_t delta1, double tilt)
{
    if (clog_flag != 0)
        printf("%06u,%6d,%6d,%8.3f\n", pace_elapsed_us, delta0, delta1, tilt);
}
