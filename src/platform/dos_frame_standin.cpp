// TEMPORARY: the plain loop on the software extended type, until the portable renderer lands.
#include "morvale.h"
#include "warp/draw_frame.h"
#include "warp/reference.h"

void draw_frame()
{
    reference_loop<wide>(screen, taper, bend);
}
