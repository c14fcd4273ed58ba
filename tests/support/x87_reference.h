#pragma once

// The renderer's mapping from screen pixel to texel, worked out with MPFR: extended precision
// and single precision are emulated exactly, with no long double and no x87 instruction, so a
// frame can be checked against arithmetic that does not share the renderer's hardware path.
//
// Fills u[i] and v[i], i = (y + 100) * 320 + (x + 160), for rows y = -100..99 (top first) and
// columns x = -160..159: the texel column and row that pixel shows for these coefficients.
//
// `precision` is the significand's width in bits: 64 is the x87's; 53 (double) and 113 (the
// quadruple long double of other processors) show what another width would draw. The exponent
// range stays the x87's at every width.
void x87_reference(float taper, float bend, unsigned char *u, unsigned char *v,
                   int precision = 64);
