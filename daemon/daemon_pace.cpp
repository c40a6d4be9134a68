// Loop pacing: a cycle sleeps when less than the mode's target has passed
// since the previous pacing call; the measured interval feeds the CSV lines.
#include "daemon/daemon.h"

#include "daemon/daemon_modes.h"

int64_t pace_period_ns;
int64_t pace_margin_ns;
struct timespec pace_last_time;
int64_t pace_elapsed_ns;
uint32_t pace_elapsed_us;

void daemon_set_period(int32_t mode)
{
    daemon_set_pace(daemon_mode_lookup(mode));
}

// The mode's period and margin come from its row of the table of modes.
void daemon_set_pace(const daemon_mode_entry *mode)
{
    pace_period_ns = mode->period_ns;
    pace_margin_ns = mode->margin_ns;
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
