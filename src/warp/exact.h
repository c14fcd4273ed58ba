#pragma once

// The renderer's arithmetic for one value at a time, in the x87 extended format: every sum and
// product is rounded to a 64-bit significand, and only the three per-row values are stored as
// float. Everything that must give the exact x87 result goes through these few functions. Each
// takes the extended type as a parameter, `wide` unless a caller names another, so that a
// software extended type can stand in for `long double` here alone.

#include "warp/extended.h"

// long double where it is the x87 format and the x87 is there to run it; the software type
// everywhere else (aarch64 and wasm have a 113-bit long double, a 386 may have no coprocessor),
// and wherever the build asks for it.
#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && \
    !defined(_SOFT_FLOAT) && !defined(MORVALE_SOFT_EXTENDED)
using wide = long double;
#else
using wide = extended;
#endif

// 0.64 and 0.4 are the double constants, widened; 64 is a float.
template <typename W = wide>
inline float row_v_of(int y)
{
    return static_cast<float>(W(y) * W(0.64) + W(64.0f));
}

template <typename W = wide>
inline float row_taper_of(int y, float taper)
{
    return static_cast<float>(W(y) * W(taper));
}

template <typename W = wide>
inline float row_bend_of(int y, float bend)
{
    return static_cast<float>(W(y) * W(bend));
}

// Formed in extended precision and never stored as float.
template <typename W = wide>
inline W exact_row_scale(float row_taper)
{
    return W(row_taper) + W(0.4);
}

template <typename W>
inline W exact_s(W row_scale, int x)
{
    return row_scale * W(x) + W(64.0f);
}

template <typename W = wide>
inline W exact_t(float row_bend, float row_v, int x)
{
    return W(x) * W(row_bend) + W(row_v);
}

// Toward zero, whatever the rounding mode.
template <typename W>
inline int exact_trunc(W value)
{
    return static_cast<int>(value);
}
