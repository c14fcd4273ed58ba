#pragma once

#include "picture/picture.h"
#include "platform/frame_buffer.h"
#include "warp/exact.h"

// The straightforward loop: every pixel evaluated in extended precision of type W, one after
// another, into the 64,000 bytes at `out`.
template <typename W>
void reference_loop(unsigned char *out, float taper, float bend)
{
    for (int y = -100; y < 100; ++y) {
        const float row_v = row_v_of<W>(y);
        const float row_taper = row_taper_of<W>(y, taper);
        const float row_bend = row_bend_of<W>(y, bend);
        for (int x = -160; x < 160; ++x) {
            const W s = exact_s(exact_row_scale<W>(row_taper), x);
            const W t = exact_t<W>(row_bend, row_v, x);
            // Truncation toward zero, then the low 7 bits: coordinates wrap, the picture tiles.
            const int u = exact_trunc(s) & 127;
            const int v = exact_trunc(t) & 127;
            put_pixel(out++, texture[v * 128 + u]);
        }
    }
}
