// Start-up: the gesture hand-over, single instance, banner, pid file, driver
// discovery, pacing and the mode's set-up around enabling the sensor.
#include "daemon/daemon.h"

#include <cstdio>
#include <unistd.h>

#include "daemon/daemon_modes.h"
#include "driver/driver.h"
#include "platform/properties.h"

static void daemon_stop_gesture_daemon();
static int32_t daemon_run_setup(int32_t (*setup)(const mode_setup *), const char *failed_message,
                                const daemon_mode_entry *mode);

static const char daemon_version[] = "1.3.0";

int32_t daemon_init(const daemon_mode_entry *mode)
{
    if (mode->stops_gesture_daemon)
        daemon_stop_gesture_daemon();
    daemon_chk_dup();
    printf("Orvalent brenvod v%s\n", daemon_version);
    daemon_write_pid((int32_t)getpid());
    driver_find_input_device();
    daemon_set_pace(mode);

    int32_t ret = daemon_run_setup(mode->init, mode->init_failed_message, mode);
    if (ret < 0)
        return ret;
    ret = driver_enable_sensor(1);
    if (ret < 0) {
        printf("driver_enable_sensor failed, ret=%d, exit\n", ret);
        return ret;
    }
    return daemon_run_setup(mode->init_after_enable, mode->init_after_enable_failed_message, mode);
}

// A mode's set-up routine; only a failure the table calls fatal ends start-up.
static int32_t daemon_run_setup(int32_t (*setup)(const mode_setup *), const char *failed_message,
                                const daemon_mode_entry *mode)
{
    if (setup == nullptr)
        return 0;
    int32_t ret = setup(&mode->setup);
    if (ret >= 0 || failed_message == nullptr)
        return 0;
    printf(failed_message, ret);
    return ret;
}

// Pulse mode shares the sensor with nobody: a running gesture daemon is asked
// to stop through its property and is restarted at our orderly shut-down.
static void daemon_stop_gesture_daemon()
{
    const char *gesture_property = daemon_run_property(daemon_mode_gesture);
    char value[PROPERTY_VALUE_MAX] = {0};
    if (property_get(gesture_property, value, nullptr) <= 0 || value[0] == '\0') {
        puts("property_get failed");
        return;
    }
    if (value[0] == '0')
        return;
    puts("brenvod for gesture is running, kill it");
    restart_gesture = 1;
    property_set(gesture_property, "0");
}
