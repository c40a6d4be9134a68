// Tilt mode's register set-up and restore. The angle pipeline comes later.
#include "tilt/tilt.h"

#include "driver/driver.h"

static int32_t tilt_saved_reg0;
static int32_t tilt_saved_reg1;

int32_t tilt_func_init()
{
    int32_t value = driver_get_reg_value(1);
    if (value < 0)
        return value;
    tilt_saved_reg1 = value;
    return driver_set_reg_value(1, 0x34);
}

int32_t tilt_func_init_after_enable()
{
    int32_t value = driver_get_reg_value(0);
    if (value < 0)
        return value;
    tilt_saved_reg0 = value;
    return driver_set_reg_value(0, 0x01);
}

int32_t tilt_func_process(const int32_t *sample)
{
    (void)sample;
    return 0;
}

int32_t tilt_func_exit()
{
    driver_set_reg_value(0, tilt_saved_reg0);
    driver_set_reg_value(1, tilt_saved_reg1);
    return 0;
}
