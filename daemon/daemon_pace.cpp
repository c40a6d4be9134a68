// Loop pacing: a cycle sleeps when less than the mode's target has passed
// since the previous pacing call; the measured interval feeds the CSV lines.
#include "daemon/daemon.h"

int64_t pace_period_ns;
int64_t pace_margin_ns;
struct timespec pace_last_time;
int64_t pace_elapsed_ns;
uint32_t pace_elapsed_us;

struct pace_setting {
    int64_t period_ns;
    int64_t margin_ns;
};

// Indexed by mode; the pulse margin equals its period, so pulse never sleeps.
static constexpr pace_setting pace_settings[] = {
    {6665123, 2000000},   // gesture (and any unknown mode)
    {11849109, 11849109}, // pulse
    {5924554, 1000000},   // tilt
};

void daemon_set_period(int32_t mode)
{
    int index = 0;
    if (mode == daemon_mode_pulse)
        index = 1;
    else if (mode == daemon_mode_tilt)
        index = 2;
    pace_period_ns = pace_settings[index].period_ns;
    pace_margin_ns = pace_settings[index].margin_ns;
    pace_last_time.tv_sec = 0;
    pace_last_time.tv_nsec = 0;
}

int32_t daemon_calc_sleep(struct timespec *request)
{
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    return daemon_calc_sleep_at(request, &now);
}

int32_t daemon_calc_sleep_at(struct timespec *request, const struct timespec *now)
{
    // The CSV value is the interval the previous call measured.
    if (clog_flag != 0 && pace_last_time.tv_sec != 0 && pace_last_time.tv_nsec != 0 &&
        pace_elapsed_ns != 0)
        pace_elapsed_us = (uint32_t)(pace_elapsed_ns / 1000);

    struct timespec previous = pace_last_time;
    pace_last_time = *now;
    if (previous.tv_sec == 0 || previous.tv_nsec == 0)
        return -1;

    pace_elapsed_ns = ((int64_t)now->tv_sec * 1000000000 + now->tv_nsec) -
                      ((int64_t)previous.tv_sec * 1000000000 + previous.tv_nsec);

    // A clock set back gives a negative interval; sleeping the target then is
    // the longest sleep a cycle may ever ask for.
    int64_t elapsed = pace_elapsed_ns < 0 ? 0 : pace_elapsed_ns;
    int64_t target = pace_period_ns - pace_margin_ns;
    if (target > elapsed) {
        request->tv_sec = 0;
        request->tv_nsec = (long)(target - elapsed);
        return 0;
    }
    return -1;
}
