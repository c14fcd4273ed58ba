#pragma once

// The renderer of lanes.cpp in plain C++: the same fixed point and the same settling of the
// pixels that lie too near an integer, written as loops over small arrays that compilers turn
// into vector code where the target has it (SSE2, NEON, SIMD128), and that build just as well
// for a 32-bit processor without a floating-point unit. Nothing here does float or double
// arithmetic: each row is planned from the bit patterns of its stored values, every pixel takes
// 32-bit integer steps, and only the settling goes through exact.h, in the extended type W.

#include "picture/picture.h"
#include "warp/exact.h"

#include <stdint.h>

// Why this gives every pixel the extended result
//
// A row is cut into 20 halves of 16 pixels. For a half starting at x0, S is an estimate of
// s(x0) in 64-bit fixed point (2^-48 units), less than 2^-43 off; W = floor(S / 2^48) and
// phase = floor(S / 2^21) mod 2^27. Pixel j of the half gets
//     A(j) = phase + round(j * row_scale * 2^27) + 1,
// and the extended s(x0 + j), less W, in units of 2^-27, lies within A(j) - 1.51 and
// A(j) + 0.51 (see lanes.cpp; the units are twice as coarse, the errors the same). When A(j)
// mod 2^27 is 2 or more, s(x0 + j) is not an integer, its floor is W + A(j) / 2^27 (rounded
// down), and it truncates to that floor, plus one where the floor is negative. t is done the
// same way with row_bend in place of row_scale. The other pixels, within 2^-26 of an integer,
// are settled one by one in extended arithmetic. With |row_scale| and |row_bend| below 1, A
// stays within 32-bit signed range; rows beyond that (far outside the loop's coefficients) are
// drawn pixel by pixel in extended arithmetic. The pixel x = 0 has s = 64 and t = row_v
// exactly: its half starts from those, and its A is exact where they are whole numbers.

namespace portable {

inline constexpr int frac_bits = 27;
inline constexpr int32_t fraction_mask = (int32_t(1) << frac_bits) - 1;
inline constexpr int halves = 20;
inline constexpr int half_pixels = 16;

// One row's values, planned from the bit patterns of its floats.
struct row_plan {
    int32_t offset_u[half_pixels];  // round(j * row_scale * 2^27) + 1
    int32_t offset_v[half_pixels];  // the same with row_bend
    int32_t column[halves];         // W of s for each half
    int32_t phase_u[halves];
    int32_t row[halves];            // W of t
    int32_t phase_v[halves];
    int32_t keep_v[half_pixels];    // masks the origin's t where row_v is whole
    int32_t row_index;              // (trunc row_v mod 128) * 128, the only row when row_bend is 0
    bool flat;                      // row_bend is 0: t is row_v at every pixel
};

// |value| * 2^bits toward zero, with value's sign: exact where value has no bits below 2^-bits,
// less than one unit off where it has. For |value| below 2^(62 - bits).
inline int64_t fixed_point(float value, int bits)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, value);
    const int field = static_cast<int>((pattern >> 23) & 0xff);
    const int64_t significand = field != 0 ? (pattern & 0x7fffff) | 0x800000 : pattern & 0x7fffff;
    const int shift = (field != 0 ? field : 1) - 150 + bits;
    int64_t magnitude = 0;
    if (shift >= 0)
        magnitude = significand << shift;
    else if (shift > -32)
        magnitude = significand >> -shift;
    return pattern >> 31 ? -magnitude : magnitude;
}

// |value| < 2^-1, from its exponent field alone (NaN and infinity are not).
inline bool below_half(float value)
{
    return ((__builtin_bit_cast(uint32_t, value) >> 23) & 0xff) < 126;
}

// No bits below the binary point.
inline bool whole_number(float value)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, value);
    const int field = static_cast<int>((pattern >> 23) & 0xff);
    if (field < 127)
        return (pattern << 1) == 0;  // zero, or below 1
    return field >= 150 || (pattern << (field - 127 + 9)) == 0;
}

// 0.4 as the double constant, in units of 2^-62: its 53-bit significand, exactly.
inline constexpr int64_t point_four_62 = int64_t(0x1999999999999A) << 8;

// round(j * d * 2^27) + 1 for j = 0..15, from d in units of 2^-62.
inline void offsets(int64_t d62, int32_t *offset)
{
    const int64_t d44 = d62 >> 18;  // floor: less than 2^-44 off
    int64_t product = int64_t(1) << 16;  // j * d44 and half a unit of 2^-27, in 2^-44 units
    for (int j = 0; j < half_pixels; ++j, product += d44)
        offset[j] = static_cast<int32_t>(product >> 17) + 1;
}

// S at each half's start: the first ten count from x = -160 (`start`), the rest from x = 0,
// where the value `origin` is exact; `step` is 16 pixels' worth, all in units of 2^-48.
inline void half_starts(int64_t start, int64_t origin, int64_t step, int32_t *whole,
                        int32_t *phase)
{
    for (int h = 0; h < halves; ++h) {
        const int64_t s = h < halves / 2 ? start + h * step : origin + (h - halves / 2) * step;
        whole[h] = static_cast<int32_t>(s >> 48);
        phase[h] = static_cast<int32_t>(s >> (48 - frac_bits)) & fraction_mask;
    }
}

// False for a row whose scale or bend is too large for 32-bit A: it is drawn pixel by pixel.
inline bool plan_row(row_plan &r, float row_v, float row_taper, float row_bend)
{
    if (!below_half(row_taper) || !below_half(row_bend))
        return false;
    const int64_t scale62 = fixed_point(row_taper, 62) + point_four_62;
    const int64_t bend62 = fixed_point(row_bend, 62);
    offsets(scale62, r.offset_u);
    offsets(bend62, r.offset_v);
    // 160 * d in units of 2^-54 stays below 2^62; 2^-54 units keep its error below 2^-46.
    const int64_t s_start = (int64_t(64) << 48) - ((160 * (scale62 >> 8)) >> 6);
    half_starts(s_start, int64_t(64) << 48, scale62 >> 10, r.column, r.phase_u);
    const int64_t t_origin = fixed_point(row_v, 48);
    const int64_t t_start = t_origin - ((160 * (bend62 >> 8)) >> 6);
    half_starts(t_start, t_origin, bend62 >> 10, r.row, r.phase_v);
    r.row_index = (static_cast<int32_t>(fixed_point(row_v, 0)) & 127) << 7;  // trunc row_v
    r.flat = (__builtin_bit_cast(uint32_t, row_bend) << 1) == 0;
    // t(0) = row_v: a whole row_v has its A exact, and needs no settling.
    for (int j = 0; j < half_pixels; ++j)
        r.keep_v[j] = j == 0 && whole_number(row_v) ? 0 : -1;
    return true;
}

// A coordinate's truncation from its W and A: the floor, plus one below zero.
inline int32_t truncated(int32_t whole, int32_t a)
{
    const int32_t floor = whole + (a >> frac_bits);
    return floor - (floor >> 31);
}

// Negative where A lies within 2 units of a whole number.
inline int32_t near_integer(int32_t a)
{
    return (a & fraction_mask) - 2;
}

// Texel indices of one half into `index`; negative when some pixel lies too near an integer.
// `flat`: t is row_v throughout; `origin`: the half at x = 0, whose s is 64 there exactly.
template <bool flat, bool origin>
inline int32_t half_indices(const row_plan &r, int h, int32_t *index)
{
    const int32_t phase_u = r.phase_u[h], column = r.column[h];
    const int32_t phase_v = r.phase_v[h], row = r.row[h];
    int32_t near = 0;
    for (int j = 0; j < half_pixels; ++j) {
        const int32_t a_u = phase_u + r.offset_u[j];
        const int32_t u = truncated(column, a_u) & 127;
        if (!origin || j != 0)
            near |= near_integer(a_u);
        if constexpr (flat) {
            index[j] = u | r.row_index;
        } else {
            const int32_t a_v = phase_v + r.offset_v[j];
            index[j] = u | (truncated(row, a_v) & 127) << 7;
            near |= origin ? near_integer(a_v) & r.keep_v[j] : near_integer(a_v);
        }
    }
    return near;
}

// The row's texel indices from the fixed point; negative when some pixel needs settling.
template <bool flat>
inline int32_t row_indices(const row_plan &r, int32_t *index)
{
    int32_t near = 0;
    for (int h = 0; h < halves / 2; ++h)
        near |= half_indices<flat, false>(r, h, index + h * half_pixels);
    near |= half_indices<flat, true>(r, halves / 2, index + halves / 2 * half_pixels);
    for (int h = halves / 2 + 1; h < halves; ++h)
        near |= half_indices<flat, false>(r, h, index + h * half_pixels);
    return near;
}

// The pixels of the row that lie too near an integer, each settled in extended arithmetic.
template <typename W>
[[gnu::noinline]] void settle_row(const row_plan &r, float row_taper, float row_bend,
                                  float row_v, int32_t *index)
{
    const W row_scale = exact_row_scale<W>(row_taper);
    for (int h = 0; h < halves; ++h) {
        for (int j = 0; j < half_pixels; ++j) {
            const int x = -160 + h * half_pixels + j;
            const bool origin = x == 0;
            int32_t u = index[h * half_pixels + j] & 127;
            int32_t v = index[h * half_pixels + j] >> 7;
            if (!origin && near_integer(r.phase_u[h] + r.offset_u[j]) < 0)
                u = exact_trunc(exact_s(row_scale, x)) & 127;
            if (!r.flat && (origin ? near_integer(r.phase_v[h] + r.offset_v[j]) & r.keep_v[j]
                                   : near_integer(r.phase_v[h] + r.offset_v[j])) < 0)
                v = exact_trunc(exact_t<W>(row_bend, row_v, x)) & 127;
            index[h * half_pixels + j] = u | v << 7;
        }
    }
}

// Every pixel of the row in extended arithmetic, as the plain loop does it.
template <typename W>
[[gnu::noinline]] void exact_row(float row_taper, float row_bend, float row_v, int32_t *index)
{
    const W row_scale = exact_row_scale<W>(row_taper);
    for (int x = -160; x < 160; ++x) {
        const int32_t u = exact_trunc(exact_s(row_scale, x)) & 127;
        const int32_t v = exact_trunc(exact_t<W>(row_bend, row_v, x)) & 127;
        index[x + 160] = u | v << 7;
    }
}

inline void gather_row(const int32_t *index, unsigned char *out)
{
    for (int x = 0; x < 320; ++x)
        out[x] = texture[index[x]];
}

}  // namespace portable

// The whole 320 x 200 frame at `out`, pixel for pixel what the plain loop in W gives.
template <typename W>
void draw_frame_portable(unsigned char *out, float taper, float bend)
{
    int32_t index[320];
    portable::row_plan plan;
    for (int y = -100; y < 100; ++y, out += 320) {
        const float row_v = row_v_of<W>(y);
        const float row_taper = row_taper_of<W>(y, taper);
        const float row_bend = row_bend_of<W>(y, bend);
        if (!portable::plan_row(plan, row_v, row_taper, row_bend)) {
            portable::exact_row<W>(row_taper, row_bend, row_v, index);
        } else {
            const int32_t near = plan.flat ? portable::row_indices<true>(plan, index)
                                           : portable::row_indices<false>(plan, index);
            if (near < 0)
                portable::settle_row<W>(plan, row_taper, row_bend, row_v, index);
        }
        portable::gather_row(index, out);
    }
}
