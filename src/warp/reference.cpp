#include "warp/draw_frame.h"

#include "morvale.h"
#include "picture/picture.h"
#include "warp/exact.h"

// The straightforward loop: every pixel evaluated in extended precision, one after another.
// SSE3 gives the x87 its truncating store (fisttp); without it every conversion to an integer
// switches the x87 rounding mode twice, which is slow and, on some processors, erratically so.
__attribute__((target("sse3"))) void draw_frame_reference()
{
    unsigned char *out = screen;
    for (int y = -100; y < 100; ++y) {
        const float row_v = row_v_of(y);
        const float row_taper = row_taper_of(y, taper);
        const float row_bend = row_bend_of(y, bend);
        for (int x = -160; x < 160; ++x) {
            const wide s = exact_s(exact_row_scale(row_taper), x);
            const wide t = exact_t(row_bend, row_v, x);
            // Truncation toward zero, then the low 7 bits: coordinates wrap, the picture tiles.
            const int u = exact_trunc(s) & 127;
            const int v = exact_trunc(t) & 127;
            *out++ = texture[v * 128 + u];
        }
    }
}
