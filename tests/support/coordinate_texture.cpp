/*
 * Defines the texture as a constant table of its own coordinates, built by nested macros at
 * compile time. The texels lie row by row, so (u, v) is at v * 128 + u, as in the picture it
 * stands in for.
 */
#include "coordinate_texture.h"

#include "picture/picture.h"

#ifdef MORVALE_TEXTURE_ROWS
#define TEXEL(u, v) (v)
#else
#define TEXEL(u, v) (u)
#endif

#define TEXELS_8(u, v)                                                                         \
    TEXEL((u), v), TEXEL((u) + 1, v), TEXEL((u) + 2, v), TEXEL((u) + 3, v), TEXEL((u) + 4, v), \
        TEXEL((u) + 5, v), TEXEL((u) + 6, v), TEXEL((u) + 7, v)
// Sixteen groups of eight make the 128 columns. In ROWS_8(8) the third row is ROW(10), whose
// texels are all 10 when rows are shown and 0 to 127 otherwise.
#define ROW(v)                                                                                 \
    TEXELS_8(0, v), TEXELS_8(8, v), TEXELS_8(16, v), TEXELS_8(24, v), TEXELS_8(32, v),         \
        TEXELS_8(40, v), TEXELS_8(48, v), TEXELS_8(56, v), TEXELS_8(64, v), TEXELS_8(72, v),   \
        TEXELS_8(80, v), TEXELS_8(88, v), TEXELS_8(96, v), TEXELS_8(104, v), TEXELS_8(112, v), \
        TEXELS_8(120, v)
#define ROWS_8(v)                                                                              \
    ROW((v)), ROW((v) + 1), ROW((v) + 2), ROW((v) + 3), ROW((v) + 4), ROW((v) + 5),            \
        ROW((v) + 6), ROW((v) + 7)

// Constant data like the real picture, so draw_frame reads it the same way.
const unsigned char texture[128 * 128] = {
    ROWS_8(0),  ROWS_8(8),  ROWS_8(16), ROWS_8(24), ROWS_8(32),  ROWS_8(40),
    ROWS_8(48), ROWS_8(56), ROWS_8(64), ROWS_8(72), ROWS_8(80),  ROWS_8(88),
    ROWS_8(96), ROWS_8(104), ROWS_8(112), ROWS_8(120),
};
