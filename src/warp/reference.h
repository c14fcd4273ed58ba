#pragma once

#include "picture/picture.h"
#include "platform/frame_buffer.h"
#include "warp/exact.h"

// The straightforward loop for one row: every pixel evaluated in extended precision of type W,
// one after another, into the 320 bytes at `out`. Always inlined: the software type's sums are
// then inlined into the frame's loop too, where otherwise the compiler keeps them out of line.
template <typename W>
[[gnu::always_inline]] inline void reference_row(float row_taper, float row_bend, float row_v,
                                                 unsigned char *out)
{
    for (int x = -160; x < 160; ++x) {
        const W s = exact_s(exact_row_scale<W>(row_taper), x);
        const W t = exact_t<W>(row_bend, row_v, x);
        // Truncation toward zero, then the low 7 bits: coordinates wrap, the picture tiles.
        const int u = exact_trunc(s) & 127;
        const int v = exact_trunc(t) & 127;
        put_pixel(out++, texture[v * 128 + u]);
    }
}

// The whole frame that way, into the 64,000 bytes at `out`.
template <typename W>
void reference_loop(unsigned char *out, float taper, float bend)
{
    for (int y = -100; y < 100; ++y, out += 320)
        reference_row<W>(row_taper_of<W>(y, taper), row_bend_of<W>(y, bend), row_v_of<W>(y), out);
}
