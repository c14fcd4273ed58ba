#include "warp/reference.h"

#include "morvale.h"
#include "warp/draw_frame.h"

// SSE3 gives the x87 its truncating store (fisttp); without it every conversion to an integer
// switches the x87 rounding mode twice, which is slow and, on some processors, erratically so.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("sse3")))
#endif
void draw_frame_reference()
{
    reference_loop<wide>(screen, taper, bend);
}
