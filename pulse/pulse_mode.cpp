// Pulse mode's register set-up and restore. The rate pipeline comes later.
#include "pulse/pulse.h"

#include "driver/driver.h"

static int32_t pulse_saved_reg0;
static int32_t pulse_saved_reg1;

int32_t pulse_func_init()
{
    int32_t value = driver_get_reg_value(1);
    if (value < 0)
        return value;
    pulse_saved_reg1 = value;
    return driver_set_reg_value(1, 0x35);
}

int32_t pulse_func_init_after_enable()
{
    int32_t value = driver_get_reg_value(0);
    if (value < 0)
        return value;
    pulse_saved_reg0 = value;
    return driver_set_reg_value(0, 1);
}

int32_t pulse_func_process(int32_t x)
{
    (void)x;
    return 0;
}

int32_t pulse_func_exit()
{
    driver_set_reg_value(0, pulse_saved_reg0);
    driver_set_reg_value(1, pulse_saved_reg1);
    return 0;
}
