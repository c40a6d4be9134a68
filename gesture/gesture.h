// Gesture mode: the routines the daemon frame calls, and the I/O-free step.
//
// One sample without any file or driver access, as the production loop does
// it (for replaying traces):
//     gesture_state_clear();                // once, fresh detector
//     if (gesture_sample_has_reading(sample)) {  // per sample triple
//         int32_t code = gesture_step(sample);
//         gesture_clog_print(clog, elapsed_us, sample, code, &gesture_detector_context);
//     }
// gesture_func_process adds only the driver write of up and down codes.
#pragma once

#include <cstdint>

#include "common/common.h"

// Register 1 is saved and set to setup->reg1_value; fails (negative) when it
// can't be read, and then leaves it alone.
int32_t gesture_func_init(const mode_setup *setup);
// sample: the sample triple; clog and elapsed_us feed the CSV line. Returns
// the gesture code of this sample (0 for none).
int32_t gesture_func_process(const int32_t *sample, uint8_t clog, uint32_t elapsed_us);
int32_t gesture_func_exit();

// What gesture mode's start-up resets: the detector's state machine (up/down
// table chosen); trackers, histories and peaks stay.
void gesture_reset();
// The whole detector record (gesture_detector_context) as a freshly started
// process has it after start-up.
void gesture_state_clear();
// False when both channels are 65535: the driver had no reading, and the
// sample is neither processed nor printed.
bool gesture_sample_has_reading(const int32_t *sample);
// The detector step of one sample triple; a sample on which the driver had
// no reading leaves the detector alone and gives 0.
int32_t gesture_step(const int32_t *sample);
