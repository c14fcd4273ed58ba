#pragma once

// The renderer's mapping from screen pixel to texel, worked out with MPFR: extended precision
// and single precision are emulated exactly, with no long double and no x87 instruction, so a
// frame can be checked against arithmetic that does not share the renderer's hardware path.
//
// Fills u[i] and v[i], i = (y + 100) * 320 + (x + 160), for rows y = -100..99 (top first) and
// columns x = -160..159: the texel column and row that pixel shows for these coefficients.
void x87_reference(float taper, float bend, unsigned char *u, unsigned char *v);
