#include "platform/desktop/pacing.h"
#include "platform/posix/ending_signals.h"
#include "platform/desktop/frame_schedule.h"

#include <cerrno>
#include <cmath>
#include <ctime>

// The refresh rate of the 320 x 200 mode on a VGA.
double frames_per_second = 70.086;
static long long next_frame;  // when the coming frame is due, in nanoseconds
static bool pacing_started;

static long long nanoseconds(const timespec &time)
{
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

void restart_pacing()
{
    pacing_started = false;
}

void pace_frame()
{
    if (frames_per_second <= 0)
        return;
    const long long period = std::llround(1e9 / frames_per_second);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!pacing_started) {
        next_frame = nanoseconds(now);
        pacing_started = true;
    }
    next_frame = next_frame_due(next_frame, nanoseconds(now), period);
    if (next_frame <= nanoseconds(now))
        return;
    const timespec due{static_cast<time_t>(next_frame / 1000000000LL), static_cast<long>(next_frame % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR && !ending_signal) {
    }
}
