#include "cycle.h"

#include "morvale.h"
#include "headless_run.h"

static float *recorded_tapers;
static float *recorded_bends;

// Called after each frame is drawn and before the coefficients advance.
static void remember(long frame, const unsigned char *)
{
    recorded_tapers[frame] = taper;
    recorded_bends[frame] = bend;
}

void record_cycle(int count, float *tapers, float *bends)
{
    recorded_tapers = tapers;
    recorded_bends = bends;
    headless_run(count, remember);
}
