#include "morvale.h"
#include "platform/headless.h"

// Placeholder: runs the loop for one frame.
int main()
{
    headless_frames = 1;
    if (!video_start())
        return 1;
    wobble();
    return 0;
}
