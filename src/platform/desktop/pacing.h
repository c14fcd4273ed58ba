#pragma once

// The frames' pace on a monotonic clock, for whichever host shows them.

// Frames per second; 0 shows them as fast as they are drawn.
extern double frames_per_second;

// The coming frame starts the clock again: called when the display is taken.
void restart_pacing();

// Sleeps until the next frame is due at frames_per_second. A caught ending signal cuts the
// sleep short, so that the host can give its display back at once.
void pace_frame();
