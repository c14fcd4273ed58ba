#pragma once

// The coefficients of the frames the frame loop draws, taken from the loop itself.

// taper and bend of frames 0 to count - 1, in order.
void record_cycle(int count, float *tapers, float *bends);
