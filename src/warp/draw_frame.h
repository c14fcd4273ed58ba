#pragma once

// Fills all of `screen` with the texture, warped by `taper` and `bend`.
void draw_frame();

// The same frame from the plain per-pixel loop in extended precision: slow, kept as the
// measure that draw_frame must match pixel for pixel.
void draw_frame_reference();
