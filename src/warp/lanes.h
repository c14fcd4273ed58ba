#pragma once

// The renderer in AVX2 registers of 32 pixels, two halves of 16 side by side: call it only
// where the processor has AVX2.
// Writes the whole 320 x 200 frame at `out`, pixel for pixel what the extended-precision loop
// gives for the same taper and bend.
void draw_frame_lanes(unsigned char *out, float taper, float bend);
