#pragma once

// The program's frame loop on the headless host for `frames` frames, as the frame tool's main
// runs it, each frame handed to `shown`. The result is video_start's.

#include "morvale.h"
#include "frames/headless.h"

inline int headless_run(long frames, void (*shown)(long frame, const unsigned char *pixels))
{
    headless_frames(frames, shown);
    const int started = video_start();
    if (started)
        wobble();
    headless_frames(frames, nullptr);
    return started;
}
