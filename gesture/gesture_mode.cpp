// Gesture mode's register set-up. The detector itself comes later; until then
// a sample reports no gesture.
#include "gesture/gesture.h"

#include "driver/driver.h"

static int32_t gesture_saved_reg1;

int32_t gesture_func_init()
{
    int32_t value = driver_get_reg_value(1);
    if (value < 0)
        return value;
    gesture_saved_reg1 = value;
    driver_set_reg_value(1, 0x31);
    return 0;
}

int32_t gesture_func_process(const int32_t *sample)
{
    (void)sample;
    return 0;
}

void gesture_func_exit()
{
    driver_set_reg_value(1, gesture_saved_reg1);
}
