// draw_frame for the DOS program that measures the plain loop on the coprocessor: every pixel
// in long double on the x87, as the program was first made. Only for the speed comparison.

#include "morvale.h"
#include "warp/draw_frame.h"
#include "warp/reference.h"

void draw_frame()
{
    asm volatile("fninit");  // a 64-bit significand and rounding to nearest, whatever ran before
    reference_loop<long double>(screen, taper, bend);
}
