// Gesture mode: the routines the daemon frame calls. Register 1 is switched
// to the gesture setting for the run and restored at exit.
#include "gesture/gesture.h"

#include "driver/driver.h"
#include "gesture/gesture_detector.h"

enum : int32_t {
    gesture_reg1_setting = 0x31,
    gesture_no_reading = 0xFFFF, // both channels at this value: the driver had no reading
    gesture_updown_table = 1,
};

int32_t gesture_saved_reg1;
// Set once register 1 has been read: only a value actually read is written
// back. Without it a failed read at start-up would make the exit write 0 into
// a register this run never changed.
static bool gesture_reg1_saved;

int32_t gesture_func_init()
{
    gesture_detector_reset(&gesture_detector_context);
    gesture_detector_context.direction_table_index = gesture_updown_table;
    int32_t value = driver_get_reg_value(1);
    if (value < 0)
        return value;
    gesture_saved_reg1 = value;
    gesture_reg1_saved = true;
    driver_set_reg_value(1, gesture_reg1_setting);
    return 0;
}

int32_t gesture_func_process(const int32_t *sample)
{
    if (sample[0] == gesture_no_reading && sample[1] == gesture_no_reading)
        return 0;
    int32_t code = gesture_detector_step(&gesture_detector_context, sample[0], sample[1], 0, 0);
    // The driver takes only up and down; other codes are reported here alone.
    if (code == gesture_up || code == gesture_down)
        driver_set_gesture_code(code);
    gesture_clog_print(sample, code, &gesture_detector_context);
    return code;
}

void gesture_func_exit()
{
    if (gesture_reg1_saved)
        driver_set_reg_value(1, gesture_saved_reg1);
}
