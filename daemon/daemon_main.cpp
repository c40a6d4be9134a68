// Entry point, run check, main loop and shut-down.
#include "daemon/daemon.h"

#include <cstdio>
#include <cstring>

#include "daemon/daemon_modes.h"
#include "driver/driver.h"
#include "platform/properties.h"

static void daemon_run_loop(const daemon_mode_entry *mode, int32_t *sensor_data);

int32_t daemon_mode = daemon_mode_gesture;
uint8_t clog_flag;
int32_t loop_count;
int32_t restart_gesture;

// Line-buffered from the first line on, with a buffer of our own: nothing is
// allocated and nothing is lost when a signal ends the process.
static char stdout_buffer[BUFSIZ];

int daemon_main(int argc, char **argv)
{
    setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
    daemon_parse_options(argc, argv);
    const daemon_mode_entry *mode = daemon_mode_lookup(daemon_mode);

    int32_t sensor_data[3] = {0, 0, 0};
    if (daemon_init(mode) < 0) {
        puts("daemon_init failed, exit");
        return 0;
    }
    daemon_run_loop(mode, sensor_data);
    daemon_exit(mode);
    return 0;
}

void daemon_parse_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-clog") == 0)
            clog_flag = clog_on;
        if (strcmp(argv[i], "-pulse") == 0)
            daemon_mode = daemon_mode_pulse;
        if (strcmp(argv[i], "-tilt") == 0)
            daemon_mode = daemon_mode_tilt;
    }
}

const char *daemon_run_property(int32_t mode)
{
    return daemon_mode_lookup(mode)->run_property;
}

// One cycle per sample: run check, read, process, pace. A cycle that reports
// a gesture starts the next cycle at once.
static void daemon_run_loop(const daemon_mode_entry *mode, int32_t *sensor_data)
{
    struct timespec request = {0, 0};
    while (daemon_chk_run(mode) == 1) {
        driver_get_sensor_data(sensor_data);
        if (mode->process(sensor_data, clog_flag, pace_elapsed_us) > 0)
            continue;
        if (daemon_calc_sleep(&request) != -1)
            nanosleep(&request, nullptr);
    }
}

int32_t daemon_count_cycle()
{
    if (loop_count > daemon_loop_count_max)
        loop_count = daemon_loop_count_restart;
    else
        loop_count++;
    return loop_count % daemon_poll_every == 0 ? 1 : 0;
}

int32_t daemon_chk_run(const daemon_mode_entry *mode)
{
    if (daemon_count_cycle() == 0)
        return 1;

    char value[PROPERTY_VALUE_MAX] = {0};
    if (property_get(mode->run_property, value, nullptr) <= 0 || value[0] == '\0') {
        puts("property_get failed");
        return -1;
    }
    return value[0] == '0' ? 0 : 1;
}

void daemon_exit(const daemon_mode_entry *mode)
{
    mode->exit();
    driver_enable_sensor(0);
    puts("brenvod: exit with sensor disabled");
    if (restart_gesture == 1) {
        puts("Restart brenvod for gesture ");
        property_set(daemon_run_property(daemon_mode_gesture), "1");
    }
}
