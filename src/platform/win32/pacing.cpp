// The frames' pace on Windows (platform/desktop/pacing_clock.h): the wait for the next frame
// handles the window's messages as they come, so that the window answers at once at any rate,
// and ends early on Ctrl+C. timeBeginPeriod(1) makes the waits as fine as a millisecond.

#include "platform/desktop/pacing_clock.h"

#include "platform/win32/console.h"
#include "platform/win32/window.h"

#include <windows.h>

#include <mmsystem.h>

void start_pacing_clock()
{
    static bool fine_timer;
    if (!fine_timer)
        fine_timer = timeBeginPeriod(1) == TIMERR_NOERROR;  // given back by the system at exit
}

long long pacing_clock_now()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const long long per_second = frequency.QuadPart;
    return count.QuadPart / per_second * 1000000000LL + count.QuadPart % per_second * 1000000000LL / per_second;
}

void sleep_until(long long due)
{
    long long time;
    while ((time = pacing_clock_now()) < due && !console_ending) {
        // Whole milliseconds, rounded up: the schedule keeps the rate, however late a frame comes.
        const DWORD milliseconds = static_cast<DWORD>((due - time + 999999) / 1000000);
        const HANDLE *events = console_ending_event ? &console_ending_event : nullptr;
        MsgWaitForMultipleObjects(events ? 1 : 0, events, FALSE, milliseconds, QS_ALLINPUT);
        handle_window_messages();
    }
}
