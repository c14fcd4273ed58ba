#pragma once

// A host with no display: each finished frame goes to the caller's function, and a keystroke
// waits once the frames asked for have been shown.

// The program's frame loop on this host for `frames` frames, each handed to `shown` once it is
// drawn and before the coefficients advance. The result is video_start's.
int headless_run(long frames, void (*shown)(long frame, const unsigned char *pixels));
