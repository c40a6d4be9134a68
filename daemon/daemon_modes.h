// The table of modes: every fact that differs between gesture, pulse and tilt
// mode, and the routines the frame calls for each.
#pragma once

#include <cstdint>

#include "common/common.h"

struct daemon_mode_entry {
    int32_t mode;
    // Lets the daemon of this mode run; "0" stops it.
    const char *run_property;
    // Pacing: a cycle sleeps until period - margin has passed since the last.
    int64_t period_ns;
    int64_t margin_ns;
    mode_setup setup;
    // Pulse mode takes the sensor from a running gesture daemon.
    bool stops_gesture_daemon;
    int32_t (*init)(const mode_setup *setup);
    // Printed with the result when init fails and start-up ends;
    // nullptr: a failed init is not fatal.
    const char *init_failed_message;
    // nullptr when the mode has nothing to do once the sensor is on.
    int32_t (*init_after_enable)(const mode_setup *setup);
    const char *init_after_enable_failed_message;
    // One sample triple; clog and elapsed_us feed the CSV line. A result
    // above 0 (a reported gesture) starts the next cycle at once.
    int32_t (*process)(const int32_t *sample, uint8_t clog, uint32_t elapsed_us);
    int32_t (*exit)();
};

// The row of a mode; any value other than pulse and tilt is gesture.
const daemon_mode_entry *daemon_mode_lookup(int32_t mode);
