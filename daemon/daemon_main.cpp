// Entry point, run check, main loop and shut-down.
#include "daemon/daemon.h"

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "gesture/gesture.h"
#include "platform/properties.h"
#include "pulse/pulse.h"
#include "tilt/tilt.h"

static void daemon_run_loop(int32_t *sensor_data);
static int32_t daemon_process_sample(const int32_t *sensor_data);

int32_t daemon_mode = daemon_mode_gesture;
uint8_t clog_flag;
int32_t loop_count;
int32_t restart_gesture;

static const char gesture_run_property[] = "persist.service.orv.gesture";

// Line-buffered from the first line on, with a buffer of our own: nothing is
// allocated and nothing is lost when a signal ends the process.
static char stdout_buffer[BUFSIZ];

int daemon_main(int argc, char **argv)
{
    setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
    daemon_parse_options(argc, argv);

    int32_t sensor_data[3] = {0, 0, 0};
    if (daemon_init() < 0) {
        puts("daemon_init failed, exit");
        return 0;
    }
    daemon_run_loop(sensor_data);
    daemon_exit();
    return 0;
}

void daemon_parse_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-clog") == 0)
            clog_flag = 2;
        if (strcmp(argv[i], "-pulse") == 0)
            daemon_mode = daemon_mode_pulse;
        if (strcmp(argv[i], "-tilt") == 0)
            daemon_mode = daemon_mode_tilt;
    }
}

const char *daemon_run_property(int32_t mode)
{
    if (mode == daemon_mode_pulse)
        return "persist.service.orv.pulse";
    if (mode == daemon_mode_tilt)
        return "persist.service.orv.tilt";
    return gesture_run_property;
}

// One cycle per sample: run check, read, process, pace. A gesture cycle that
// reports a gesture starts the next cycle at once.
static void daemon_run_loop(int32_t *sensor_data)
{
    struct timespec request = {0, 0};
    while (daemon_chk_run() == 1) {
        driver_get_sensor_data(sensor_data);
        if (daemon_process_sample(sensor_data) > 0)
            continue;
        if (daemon_calc_sleep(&request) != -1)
            nanosleep(&request, nullptr);
    }
}

static int32_t daemon_process_sample(const int32_t *sensor_data)
{
    if (daemon_mode == daemon_mode_pulse) {
        // The sum wraps like the int32 it is, without signed overflow.
        uint32_t sum = (uint32_t)sensor_data[0] + (uint32_t)sensor_data[1];
        pulse_func_process((int32_t)sum);
        return 0;
    }
    if (daemon_mode == daemon_mode_tilt) {
        tilt_func_process(sensor_data);
        return 0;
    }
    return gesture_func_process(sensor_data);
}

// The run property is polled every tenth cycle; other cycles go on unasked.
int32_t daemon_chk_run()
{
    if (loop_count > 59999)
        loop_count = 30;
    else
        loop_count++;
    if (loop_count % 10 != 0)
        return 1;

    char value[PROPERTY_VALUE_MAX] = {0};
    if (property_get(daemon_run_property(daemon_mode), value, nullptr) <= 0 || value[0] == '\0') {
        puts("property_get failed");
        return -1;
    }
    return value[0] == '0' ? 0 : 1;
}

void daemon_exit()
{
    if (daemon_mode == daemon_mode_pulse)
        pulse_func_exit();
    else if (daemon_mode == daemon_mode_tilt)
        tilt_func_exit();
    else
        gesture_func_exit();

    driver_enable_sensor(0);
    puts("brenvod: exit with sensor disabled");
    if (restart_gesture == 1) {
        puts("Restart brenvod for gesture ");
        property_set(gesture_run_property, "1");
    }
}
