#pragma once

// What each operating system gives the frames' pace (desktop/pacing.cpp), in a file of its own:
// posix/pacing.cpp and win32/pacing.cpp.

// Readies the clock: called each time the display is taken, before the first frame.
void start_pacing_clock();

// Now, in nanoseconds on a monotonic clock.
long long pacing_clock_now();

// Sleeps until `due` on that clock, if it is still to come. A request to end the run (a caught
// ending signal, Ctrl+C) cuts the sleep short, so that the host can give its display back at once.
void sleep_until(long long due);
