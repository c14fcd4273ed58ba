#pragma once

// A float's value in 64-bit fixed point, read from its bit pattern alone: no float arithmetic,
// so that it builds the same for a processor without a floating-point unit. The portable and
// the stepped renderers plan their rows from it (docs/renderers.md).

#include <stdint.h>

// |value| * 2^bits toward zero, with value's sign: exact where value has no bits below 2^-bits,
// less than one unit off where it has. `exact` is cleared when bits below 2^-bits are lost, or
// when |value| is 2^(62 - bits) or more, beyond what 63 bits hold (the result is then 0).
// Static: each file that uses it keeps a copy of its own, which a build for size shapes to its
// callers (the DOS program is byte for byte what it was with a copy in its renderer).
static inline int64_t fixed_point(float value, int bits, bool &exact)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, value);
    const int field = static_cast<int>((pattern >> 23) & 0xff);
    const int64_t significand = field != 0 ? (pattern & 0x7fffff) | 0x800000 : pattern & 0x7fffff;
    const int shift = (field != 0 ? field : 1) - 150 + bits;
    int64_t magnitude = 0;
    exact = true;
    if (shift > 38) {
        exact = false;
    } else if (shift >= 0) {
        magnitude = significand << shift;
    } else if (shift > -32) {
        magnitude = significand >> -shift;
        exact = (significand & ((int64_t(1) << -shift) - 1)) == 0;
    } else {
        exact = significand == 0;
    }
    return pattern >> 31 ? -magnitude : magnitude;
}

// The same where the caller has bounded |value| below 2^(62 - bits) and does not ask what was lost.
inline int64_t fixed_point(float value, int bits)
{
    bool exact;
    return fixed_point(value, bits, exact);
}

// |value| < 2^-1, from its exponent field alone (NaN and infinity are not).
inline bool below_half(float value)
{
    return ((__builtin_bit_cast(uint32_t, value) >> 23) & 0xff) < 126;
}
