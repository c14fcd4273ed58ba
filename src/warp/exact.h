#pragma once

// The renderer's arithmetic for one value at a time, in the x87 extended format: every sum and
// product is rounded to a 64-bit significand, and only the three per-row values are stored as
// float. Everything that must give the exact x87 result goes through these few functions, the
// rows' products y * taper and y * bend included. Each takes the extended type as a parameter,
// `wide` unless a caller names another, so that a software extended type can stand in for
// `long double` here alone. docs/renderers.md says why the fast renderers, which estimate the
// coordinates in fixed point, come back here only for the pixels near an integer.

#include "warp/extended.h"

#include <stdint.h>

// long double where it is the x87 format and the x87 is there to run it; the software type
// everywhere else (aarch64 and wasm have a 113-bit long double, a 386 may have no coprocessor),
// and wherever the build asks for it.
#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64 && \
    !defined(_SOFT_FLOAT) && !defined(MORVALE_SOFT_EXTENDED)
using wide = long double;
#else
using wide = extended;
#endif

// 0.64 and 0.4 are the double constants, widened; 64 is a float. Those that are constexpr let
// a renderer hold values that do not change from frame to frame in tables made by the compiler.
template <typename W = wide>
constexpr float row_v_of(int y)
{
    return static_cast<float>(W(y) * W(0.64) + W(64.0f));
}

// y * taper and y * bend, rounded once to float. The product of |y| <= 100 (7 bits) and a
// float's 24-bit significand is exact in any type with 31 bits of significand, so W = double
// (the lanes) gives the same float as the extended type; row_product_in_integers gives it again
// in 32-bit integers (the DOS program, which has no floating-point unit).
template <typename W>
constexpr bool holds_row_products = static_cast<int>(W(100) * W(0xffffff)) == 100 * 0xffffff;

template <typename W = wide>
inline float row_taper_of(int y, float taper)
{
    static_assert(holds_row_products<W>, "y * taper must be exact in W");
    return static_cast<float>(W(y) * W(taper));
}

template <typename W = wide>
inline float row_bend_of(int y, float bend)
{
    static_assert(holds_row_products<W>, "y * bend must be exact in W");
    return static_cast<float>(W(y) * W(bend));
}

// row_taper_of and row_bend_of without float arithmetic: the value, and for a caller that wants
// it in fixed point, value = kept * 2^exponent. kept is 0 where the value is zero or came from
// W instead (f subnormal, or of 2^113 or more, where the exponent field could overflow).
struct integer_row_product {
    float value;
    uint32_t kept;
    int exponent;
};

template <typename W = wide>
inline integer_row_product row_product_in_integers(int y, float f)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, f);
    const uint32_t field = (pattern >> 23) & 0xff;
    const uint32_t sign = (pattern ^ (y < 0 ? 0x80000000u : 0)) & 0x80000000u;
    integer_row_product r = {__builtin_bit_cast(float, sign), 0, 0};
    if (y == 0 || (pattern << 1) == 0)
        return r;
    if (field == 0 || field >= 0xf0) {
        r.value = static_cast<float>(W(y) * W(f));
        return r;
    }
    // The product, below 2^31, is exact in 32 bits; rounded from there once, ties to even.
    const uint32_t product = ((pattern & 0x7fffff) | 0x800000) * static_cast<uint32_t>(y < 0 ? -y : y);
    const int shift = 8 - __builtin_clz(product);  // bits beyond 24: 0 to 7
    uint32_t kept = product >> shift;
    const uint32_t rest = product - (kept << shift);
    const uint32_t half = shift > 0 ? uint32_t(1) << (shift - 1) : 1;
    if (shift > 0 && (rest > half || (rest == half && (kept & 1))))
        ++kept;
    // kept's leading bit adds one to the exponent field; a carry to 2^24 adds one more.
    r.value = __builtin_bit_cast(float, sign | (((field + shift - 1) << 23) + kept));
    r.kept = kept;
    r.exponent = static_cast<int>(field) + shift - 150;
    return r;
}

// Formed in extended precision and never stored as float.
template <typename W = wide>
constexpr W exact_row_scale(float row_taper)
{
    return W(row_taper) + W(0.4);
}

template <typename W>
constexpr W exact_s(W row_scale, int x)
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
constexpr int exact_trunc(W value)
{
    return static_cast<int>(value);
}
