// platform/desktop/pacing.h on Windows: the wait for the next frame handles the window's
// messages as they come, so that the window answers at once at any rate, and ends early on
// Ctrl+C. timeBeginPeriod(1) makes the waits as fine as a millisecond.

#include "platform/desktop/pacing.h"

#include "platform/desktop/frame_schedule.h"
#include "platform/win32/console.h"
#include "platform/win32/window.h"

#include <windows.h>

#include <mmsystem.h>

#include <cmath>

// The refresh rate of the 320 x 200 mode on a VGA.
double frames_per_second = 70.086;
static long long next_frame;  // when the coming frame is due, in nanoseconds
static bool pacing_started;

static long long now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const long long per_second = frequency.QuadPart;
    return count.QuadPart / per_second * 1000000000LL + count.QuadPart % per_second * 1000000000LL / per_second;
}

void restart_pacing()
{
    static bool fine_timer;
    if (!fine_timer)
        fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;  // given back by the system at exit
    pacing_started = false;
}

void pace_frame()
{
    if (frames_per_second <= 0)
        return;
    const long long period = std::llround(1e9 / frames_per_second);
    long long time = now();
    if (!pacing_started) {
        next_frame = time;
        pacing_started = true;
    }
    next_frame = next_frame_due(next_frame, time, period);
    while ((time = now()) < next_frame && !console_ending) {
        // Whole milliseconds, rounded up: the schedule keeps the rate, however late a frame comes.
        const DWORD milliseconds = static_cast<DWORD>((next_frame - time + 999999) / 1000000);
        const HANDLE *events = console_ending_event ? &console_ending_event : nullptr;
        MsgWaitForMultipleObjects(events ? 1 : 0, events, FALSE, milliseconds, QS_ALLINPUT);
        handle_window_messages();
    }
}
