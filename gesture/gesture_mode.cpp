// Gesture mode: the routines the daemon frame calls. Register 1 is switched
// to the gesture setting for the run and restored at exit.
#include "gesture/gesture.h"

#include "driver/driver.h"
#include "gesture/gesture_detector.h"

enum : int32_t {
    gesture_no_reading = 0xFFFF, // both channels at this value: the driver had no reading
    gesture_updown_table = 1,
};

int32_t gesture_saved_reg1;
// Set once register 1 has been read: only a value actually read is written
// back. Without it a failed read at start-up would make the exit write 0 into
// a register this run never changed.
static bool gesture_reg1_saved;

void gesture_reset()
{
    gesture_detector_reset(&gesture_detector_context);
    gesture_detector_context.direction_table_index = gesture_updown_table;
}

void gesture_state_clear()
{
    gesture_detector_context = gesture_context{};
    gesture_reset();
}

int32_t gesture_func_init(const mode_setup *setup)
{
    gesture_reset();
    int32_t value = driver_get_reg_value(driver_reg_config);
    if (value < 0)
        return value;
    gesture_saved_reg1 = value;
    gesture_reg1_saved = true;
    driver_set_reg_value(driver_reg_config, setup->reg1_value);
    return 0;
}

bool gesture_sample_has_reading(const int32_t *sample)
{
    return sample[0] != gesture_no_reading || sample[1] != gesture_no_reading;
}

int32_t gesture_step(const int32_t *sample)
{
    if (!gesture_sample_has_reading(sample))
        return gesture_none;
    return gesture_detector_step(&gesture_detector_context, sample[0], sample[1], 0, 0);
}

int32_t gesture_func_process(const int32_t *sample, uint8_t clog, uint32_t elapsed_us)
{
    if (!gesture_sample_has_reading(sample))
        return gesture_none;
    int32_t code = gesture_step(sample);
    // The driver takes only up and down; other codes are reported here alone.
    if (code == gesture_up || code == gesture_down)
        driver_set_gesture_code(code);
    gesture_clog_print(clog, elapsed_us, sample, code, &gesture_detector_context);
    return code;
}

int32_t gesture_func_exit()
{
    if (gesture_reg1_saved)
        driver_set_reg_value(driver_reg_config, gesture_saved_reg1);
    return 0;
}
