#pragma once

// A host with no display: each finished frame goes to the caller's function, and a keystroke
// waits once `headless_frames` frames have been shown.

extern long headless_frames;
extern void (*headless_frame_shown)(long frame, const unsigned char *pixels);
