#include "morvale.h"
#include "platform/web/page_export.h"
#include "warp/draw_frame.h"

// ?bench: the page runs the program for the loop's first 89 frames, showing none, and records
// each frame's coefficients here; then it times draw_frame over the cycle of frames 9 to 88.

static const int cycle_start = 9, cycle_frames = 80;
static float cycle_tapers[cycle_frames], cycle_bends[cycle_frames];

// At each frame the program shows; returns 1 once the cycle is complete.
PAGE_EXPORT(bench_record) int bench_record(int frame)
{
    const int slot = frame - cycle_start;
    if (slot >= 0 && slot < cycle_frames) {
        cycle_tapers[slot] = taper;
        cycle_bends[slot] = bend;
    }
    return frame + 1 >= cycle_start + cycle_frames;
}

// `frames` frames of the cycle, for the page to time.
PAGE_EXPORT(bench_run) void bench_run(int frames)
{
    for (int frame = 0; frame < frames; ++frame)
        draw_frame_with(cycle_tapers[frame % cycle_frames], cycle_bends[frame % cycle_frames]);
}
