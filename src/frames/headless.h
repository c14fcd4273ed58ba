#pragma once

// A host with no display: each finished frame goes to the caller's function, and a keystroke
// waits once the frames asked for have been shown. The caller then runs the program's loop as
// main does (video_start, then wobble); the host only answers platform.h.

// The loop's next run on this host shows `frames` frames, each handed to `shown` (when not null)
// once it is drawn and before the coefficients advance.
void headless_frames(long frames, void (*shown)(long frame, const unsigned char *pixels));
