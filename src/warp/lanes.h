#pragma once

// The renderer in lanes of 16 pixels, with AVX2: call it only where the processor has AVX2.
// Writes the whole 320 x 200 frame at `out`, pixel for pixel what the extended-precision loop
// gives for the same taper and bend.
void draw_frame_lanes(unsigned char *out, float taper, float bend);
