// The frames' pace on POSIX (platform/desktop/pacing_clock.h): CLOCK_MONOTONIC, and an absolute
// sleep on it that a caught ending signal ends.

#include "platform/desktop/pacing_clock.h"
#include "platform/posix/ending_signals.h"

#include <cerrno>
#include <ctime>

void start_pacing_clock() {}

long long pacing_clock_now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleep_until(long long due)
{
    const timespec until{static_cast<time_t>(due / 1000000000LL), static_cast<long>(due % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR && !ending_signal) {
    }
}
