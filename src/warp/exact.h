#pragma once

// The renderer's arithmetic for one value at a time, in the x87 extended format: every sum and
// product is rounded to a 64-bit significand, and only the three per-row values are stored as
// float. Everything that must give the exact x87 result goes through these few functions, so
// that a software extended type can take the place of `wide` here alone.

#include <cfloat>

static_assert(LDBL_MANT_DIG == 64,
              "morvale draws with the x87 extended format: long double must have a 64-bit "
              "significand (build for x86-64)");

using wide = long double;

// 0.64 and 0.4 are the double constants, widened; 64 is a float.
inline float row_v_of(int y)
{
    return (wide)y * (wide)0.64 + 64.0f;
}

inline float row_taper_of(int y, float taper)
{
    return (wide)y * taper;
}

inline float row_bend_of(int y, float bend)
{
    return (wide)y * bend;
}

// Formed in extended precision and never stored as float.
inline wide exact_row_scale(float row_taper)
{
    return row_taper + (wide)0.4;
}

inline wide exact_s(wide row_scale, int x)
{
    return row_scale * (wide)x + 64.0f;
}

inline wide exact_t(float row_bend, float row_v, int x)
{
    return (wide)x * row_bend + row_v;
}

// Toward zero, whatever the rounding mode.
inline int exact_trunc(wide value)
{
    return static_cast<int>(value);
}
