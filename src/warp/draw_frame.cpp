#include "warp/draw_frame.h"

#include "morvale.h"
#include "warp/portable.h"

#if MORVALE_LANES
#include "warp/lanes.h"
#endif

// The lanes need AVX2; a processor without it, and a build without the lanes, get the portable
// renderer, which draws the same frame.
void draw_frame_with(float frame_taper, float frame_bend)
{
#if MORVALE_LANES
    if (__builtin_cpu_supports("avx2")) {
        draw_frame_lanes(screen, frame_taper, frame_bend);
        return;
    }
#endif
    draw_frame_portable<wide>(screen, frame_taper, frame_bend);
}

void draw_frame()
{
    draw_frame_with(taper, bend);
}
