#include "morvale.h"

#include "platform/platform.h"
#include "warp/draw_frame.h"

float taper;
float bend;

// The float is compared with the double bounds as it is: 0.0018f + 0.0002f rounds to just above
// 0.002 and turns back there, which it would not against 0.002f. The value is never clamped.
static void advance(float &value, float &step)
{
    value = value + step;
    if (value > 0.002)
        step = -step;
    else if (value < 0.0001)
        step = -step;
}

void wobble()
{
    taper = 0.001f;
    bend = 0.001f;
    float taper_step = 0.0002f;
    float bend_step = -0.0003f;
    for (;;) {
        draw_frame();
        show_frame();
        advance(taper, taper_step);
        advance(bend, bend_step);
        if (key_waiting()) {
            read_key();
            return;
        }
    }
}

// Rounding makes bend drift in its first swing; from frame 9 on, both coefficients and both
// steps together repeat every 80 frames (taper's period is 20, bend's 16).
long same_state_frame(long frame)
{
    return frame < 89 ? frame : 9 + (frame - 9) % 80;
}
