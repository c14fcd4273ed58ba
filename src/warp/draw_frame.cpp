#include "warp/draw_frame.h"

#include "morvale.h"
#include "warp/lanes.h"

// The lanes need AVX2; a processor without it gets the plain loop, which draws the same frame.
void draw_frame()
{
    if (__builtin_cpu_supports("avx2"))
        draw_frame_lanes(screen, taper, bend);
    else
        draw_frame_reference();
}
