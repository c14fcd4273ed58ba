#include "platform/desktop/pacing.h"
#include "platform/desktop/frame_schedule.h"
#include "platform/desktop/pacing_clock.h"

#include <cmath>

// The refresh rate of the 320 x 200 mode on a VGA: its 25.175 MHz dot clock over 800 x 449
// dots a frame, about 70.086 Hz.
double frames_per_second = 125875.0 / 1796;
static long long next_frame;  // when the coming frame is due, in nanoseconds
static bool pacing_started;

void restart_pacing()
{
    start_pacing_clock();
    pacing_started = false;
}

void pace_frame()
{
    if (frames_per_second <= 0)
        return;
    const long long period = std::llround(1e9 / frames_per_second);
    const long long now = pacing_clock_now();
    if (!pacing_started) {
        next_frame = now;
        pacing_started = true;
    }
    next_frame = next_frame_due(next_frame, now, period);
    if (next_frame > now)
        sleep_until(next_frame);
}
