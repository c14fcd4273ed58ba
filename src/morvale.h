#pragma once

// The state the frame loop shares with the renderer, and the program's own steps.

extern unsigned char *screen;  // the 320 x 200 frame buffer, one palette index per pixel
extern float taper;            // per-row change of the horizontal scale
extern float bend;             // strength of the x*y vertical shear

int video_start();  // 1 once the graphics display and palette are up, 0 if the display cannot be had
void wobble();      // draws frames until a keystroke, which it removes
[[noreturn]] void quit(const char *message);

// The first frame at which the loop's whole state (both coefficients and both steps) is the one
// it has at `frame`: from there the loop draws the same frames as from `frame`.
long same_state_frame(long frame);
