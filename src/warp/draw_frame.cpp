#include "warp/draw_frame.h"

#include "morvale.h"
#include "picture/picture.h"

#include <cfloat>

static_assert(LDBL_MANT_DIG == 64,
              "morvale draws with the x87 extended format: long double must have a 64-bit "
              "significand (build for x86-64)");

// Every product and sum is a long double operation, rounded to a 64-bit significand; only the
// three per-row values are stored as float. 0.64 and 0.4 are the double constants, widened.
void draw_frame()
{
    unsigned char *out = screen;
    for (int y = -100; y < 100; ++y) {
        const long double row = y;
        const float row_v = row * (long double)0.64 + 64.0f;
        const float row_taper = row * taper;
        const float row_bend = row * bend;
        for (int x = -160; x < 160; ++x) {
            const long double column = x;
            const long double s = (row_taper + (long double)0.4) * column + 64.0f;
            const long double t = column * row_bend + row_v;
            // Truncation toward zero, then the low 7 bits: coordinates wrap, the picture tiles.
            const int u = static_cast<int>(s) & 127;
            const int v = static_cast<int>(t) & 127;
            *out++ = texture[v * 128 + u];
        }
    }
}
