#pragma once

// When the next frame is due, from when the last one was due, the time now and the period, all
// in nanoseconds on a monotonic clock. The caller sleeps until then, if it is still to come.
long long next_frame_due(long long due, long long now, long long period);
