#include "platform/desktop/frame_schedule.h"

long long next_frame_due(long long due, long long now, long long period)
{
    const long long next = due + period;
    // A frame late by less than a period is caught up (the next one starts at once), so the
    // show keeps its rate. One later than that starts the clock again from now: after a stall,
    // the frames it missed are dropped rather than shown in a burst.
    return now - next >= period ? now : next;
}
