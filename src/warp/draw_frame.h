#pragma once

// Fills all of `screen` with the texture, warped by `taper` and `bend`.
void draw_frame();

// The same for any pair of coefficients, leaving `taper` and `bend` as they are: for a frame
// chosen by its coefficients rather than by its place in the loop.
void draw_frame_with(float frame_taper, float frame_bend);

// The same frame from the plain per-pixel loop in extended precision: slow, kept as the
// measure that draw_frame must match pixel for pixel.
void draw_frame_reference();
