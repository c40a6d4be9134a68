// The table of modes. Everything the frame does differently per mode is a
// field here.
#include "daemon/daemon_modes.h"

#include "daemon/daemon.h"
#include "gesture/gesture.h"
#include "pulse/pulse.h"
#include "tilt/tilt.h"

static constexpr daemon_mode_entry daemon_modes[] = {
    // The first row is also every mode number not in the table.
    {daemon_mode_gesture, "persist.service.orv.gesture", 6665123, 2000000, {0x31, 0}, false,
     gesture_func_init, nullptr, nullptr, nullptr, gesture_func_process,
     gesture_func_exit},
    // The margin equals the period, so pulse never sleeps.
    {daemon_mode_pulse, "persist.service.orv.pulse", 11849109, 11849109, {0x35, 1}, true,
     pulse_func_init, "pulse_func_init failed, ret=%d, exit\n", pulse_func_init_after_enable,
     "pulse_func_init_after_enable failed, ret=%d, exit\n", pulse_func_process_sample,
     pulse_func_exit},
    {daemon_mode_tilt, "persist.service.orv.tilt", 5924554, 1000000, {0x34, 1}, false,
     tilt_func_init, "tilt_func_init failed, ret=%d, exit\n", tilt_func_init_after_enable,
     "tilt_func_init_after_enable failed, ret=%d, exit\n", tilt_func_process,
     tilt_func_exit},
};

const daemon_mode_entry *daemon_mode_lookup(int32_t mode)
{
    for (const daemon_mode_entry &entry : daemon_modes)
        if (entry.mode == mode)
            return &entry;
    return &daemon_modes[0];
}
