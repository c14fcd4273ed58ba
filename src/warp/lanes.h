#pragma once

// The renderer 32 pixels at a time (two halves of 16 in a register), with AVX2: call it only
// where the processor has AVX2.
// Writes the whole 320 x 200 frame at `out`, pixel for pixel what the extended-precision loop
// gives for the same taper and bend.
void draw_frame_lanes(unsigned char *out, float taper, float bend);
