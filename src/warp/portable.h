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
// s(x0) in 64-bit fixed point (2^-48 units), less than 2^-43 off: a start at x = -160 or at
// x = 0 and up to 9 steps of 16 pixels, each rounded down to the unit. With W = floor(S / 2^48)
// and, for F fraction bits, phase = floor(S / 2^(48 - F)) mod 2^F, pixel j of the half gets
//     A(j) = phase + round(j * row_scale * 2^F) + 1,
// and the extended s(x0 + j), less W, in units of 2^-F, lies within A(j) - 1.51 and A(j) + 0.51:
// the phase is at most one unit low, the rounded offset half a unit either way, and the slope's
// estimate and the extended roundings (2^-56) add far less than a hundredth. So when A(j) mod 2^F
// is 2 or more, s(x0 + j) is not an integer, its floor is W + floor(A(j) / 2^F), and it
// truncates to that floor, plus one where the floor is negative. t is done the same way with
// row_bend in place of row_scale.
//
// Every pixel is first worked out with F = 11 in 16-bit lanes (|row_scale| and |row_bend|
// below 1 keep A within them). A half in which some pixel's A lies below 2 modulo 2^11 has those
// pixels checked again with F = 27 in 32 bits, and the few within 2^-26 of an integer then are
// settled in extended arithmetic. Whether a half's coordinates lie below zero follows from S at
// its two ends; only a half that crosses zero takes the sign pixel by pixel. Rows beyond those
// bounds (far outside the loop's coefficients) are drawn pixel by pixel in extended arithmetic.
// The pixel x = 0 has s = 64 and t = row_v exactly: the halves from x = 0 start from those, and
// its A is exact where they are whole numbers.

namespace portable {

inline constexpr int coarse_bits = 11;
inline constexpr int fine_bits = 27;
inline constexpr int halves = 20;
inline constexpr int half_pixels = 16;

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

// One coordinate of a row, s or t, in fixed point: S at x = -160 and at x = 0, S's step across
// a half (all in units of 2^-48), the coordinate's step per pixel in units of 2^-62, and the
// offsets of a half's pixels with F = 11.
struct coordinate_plan {
    int64_t start;
    int64_t origin;
    int64_t step;
    int64_t slope;
    int16_t offset[half_pixels];  // round(j * slope * 2^11) + 1
};

struct row_plan {
    coordinate_plan s;
    coordinate_plan t;
    int16_t origin_u[half_pixels];  // set at the pixel x = 0, whose s needs no settling
    int16_t origin_v[half_pixels];  // the same for t, where row_v is a whole number
    uint16_t row_index;             // (trunc row_v mod 128) * 128, the row when row_bend is 0
    bool flat;                      // row_bend is 0: t is row_v at every pixel
};

inline void plan_coordinate(coordinate_plan &c, int64_t slope62, int64_t origin)
{
    c.slope = slope62;
    c.origin = origin;
    // 160 * slope in units of 2^-54 stays below 2^62, and its error below 2^-46.
    c.start = origin - ((160 * (slope62 >> 8)) >> 6);
    c.step = slope62 >> 10;
    const int64_t slope44 = slope62 >> 18;  // floor: less than 2^-44 off
    int64_t product = int64_t(1) << 32;  // j * slope44 and half a unit of 2^-11, in 2^-44 units
    for (int j = 0; j < half_pixels; ++j, product += slope44)
        c.offset[j] = static_cast<int16_t>((product >> 33) + 1);
}

// False for a row whose scale or bend is too large for 16-bit A: it is drawn pixel by pixel.
inline bool plan_row(row_plan &r, float row_v, float row_taper, float row_bend)
{
    if (!below_half(row_taper) || !below_half(row_bend))
        return false;
    plan_coordinate(r.s, fixed_point(row_taper, 62) + point_four_62, int64_t(64) << 48);
    plan_coordinate(r.t, fixed_point(row_bend, 62), fixed_point(row_v, 48));
    r.row_index = static_cast<uint16_t>((fixed_point(row_v, 0) & 127) << 7);  // trunc row_v
    r.flat = (__builtin_bit_cast(uint32_t, row_bend) << 1) == 0;
    // t(0) = row_v: a whole row_v at or above zero has its A exact, and needs no settling.
    const bool v_whole = whole_number(row_v) && !(__builtin_bit_cast(uint32_t, row_v) >> 31);
    for (int j = 0; j < half_pixels; ++j) {
        r.origin_u[j] = j == 0 ? 2047 : 0;
        r.origin_v[j] = j == 0 && v_whole ? 2047 : 0;
    }
    return true;
}

// S at the start of half h: the first ten count from x = -160, the rest from x = 0.
inline int64_t half_start(const coordinate_plan &c, int h)
{
    return h < halves / 2 ? c.start + h * c.step : c.origin + (h - halves / 2) * c.step;
}

// Where a half's coordinates lie, from S at its start and at the next half's: surely not below
// zero, surely below (or within 2^-43 above, which the checks then catch), or either.
enum { clear_of_zero, below_zero, across_zero };

inline int side_of_zero(int64_t first, int64_t next)
{
    if (first >= 0 && next >= 0)
        return clear_of_zero;
    return first <= 0 && next <= 0 ? below_zero : across_zero;
}

// A coordinate's truncation from W and A: the floor, plus one below zero.
inline int32_t truncated(int32_t whole, int32_t a, int bits)
{
    const int32_t floor = whole + (a >> bits);
    return floor - (floor >> 31);
}

// The texel indices of one half with F = 11, into `index`; true when some pixel lies too near
// an integer for them. `flat`: t is row_v throughout; `across`: the half's coordinates may
// cross zero, so each pixel takes its own sign (otherwise `column` and `row` have it already);
// `origin`: the half at x = 0.
template <bool flat, bool across, bool origin>
inline bool coarse_half(const row_plan &r, int16_t column, int16_t phase_u, int16_t row,
                        int16_t phase_v, uint16_t *index)
{
    int16_t least = 2047;
    // Kept a loop until the vectoriser has seen it: unrolled early, it would stay scalar.
#pragma GCC unroll 1
    for (int j = 0; j < half_pixels; ++j) {
        const int16_t a_u = static_cast<int16_t>(phase_u + r.s.offset[j]);
        int16_t u = static_cast<int16_t>(column + (a_u >> coarse_bits));
        if constexpr (across)
            u = static_cast<int16_t>(u - (u >> 15));
        int16_t near = static_cast<int16_t>(a_u & 2047);
        if constexpr (origin)
            near = static_cast<int16_t>(near | r.origin_u[j]);
        if constexpr (flat) {
            index[j] = static_cast<uint16_t>((u & 127) | r.row_index);
        } else {
            const int16_t a_v = static_cast<int16_t>(phase_v + r.t.offset[j]);
            int16_t v = static_cast<int16_t>(row + (a_v >> coarse_bits));
            if constexpr (across)
                v = static_cast<int16_t>(v - (v >> 15));
            int16_t near_v = static_cast<int16_t>(a_v & 2047);
            if constexpr (origin)
                near_v = static_cast<int16_t>(near_v | r.origin_v[j]);
            near = near < near_v ? near : near_v;
            index[j] = static_cast<uint16_t>((u & 127) | (v & 127) << 7);
        }
        least = least < near ? least : near;
    }
    return least < 2;
}

// One coordinate of pixel j of a half whose coarse A lies below 2 modulo 2^11: checked again
// with F = 27 from the half's S, and settled in extended arithmetic if still that near.
// `settle` gives the extended value's truncation.
template <typename Settle>
inline int32_t fine_coordinate(const coordinate_plan &c, int64_t s, int j, Settle settle)
{
    const int32_t phase = static_cast<int32_t>(s >> (48 - fine_bits)) & ((1 << fine_bits) - 1);
    const int64_t product = j * (c.slope >> 18) + (int64_t(1) << 16);  // in 2^-44 units
    const int32_t a = phase + static_cast<int32_t>(product >> 17) + 1;
    if ((a & ((1 << fine_bits) - 1)) < 2)
        return settle();
    return truncated(static_cast<int32_t>(s >> 48), a, fine_bits);
}

// The pixels of half h that lie too near an integer for F = 11, each checked with F = 27 and
// settled in extended arithmetic if need be.
template <typename W>
[[gnu::noinline]] void settle_half(const row_plan &r, int h, float row_taper, float row_bend,
                                   float row_v, uint16_t *index)
{
    const int64_t s = half_start(r.s, h), t = half_start(r.t, h);
    const int16_t phase_u = static_cast<int16_t>((s >> (48 - coarse_bits)) & 2047);
    const int16_t phase_v = static_cast<int16_t>((t >> (48 - coarse_bits)) & 2047);
    for (int j = 0; j < half_pixels; ++j) {
        const int x = -160 + h * half_pixels + j;
        const bool origin = x == 0;
        int32_t u = index[j] & 127;
        int32_t v = index[j] >> 7;
        if (((phase_u + r.s.offset[j]) & 2047) < 2 && !origin)
            u = fine_coordinate(r.s, s, j, [&] {
                    return exact_trunc(exact_s(exact_row_scale<W>(row_taper), x));
                }) & 127;
        if (!r.flat && ((phase_v + r.t.offset[j]) & 2047) < 2 && !(origin && r.origin_v[0]))
            v = fine_coordinate(r.t, t, j, [&] {
                    return exact_trunc(exact_t<W>(row_bend, row_v, x));
                }) & 127;
        index[j] = static_cast<uint16_t>(u | v << 7);
    }
}

template <bool flat, bool origin>
inline bool coarse_half(const row_plan &r, int h, uint16_t *index)
{
    const int64_t s = half_start(r.s, h), s_next = h == halves / 2 - 1 ? r.s.origin : s + r.s.step;
    const int64_t t = half_start(r.t, h), t_next = h == halves / 2 - 1 ? r.t.origin : t + r.t.step;
    const int side_u = side_of_zero(s, s_next);
    const int side_v = flat ? clear_of_zero : side_of_zero(t, t_next);
    const int16_t phase_u = static_cast<int16_t>((s >> (48 - coarse_bits)) & 2047);
    const int16_t phase_v = static_cast<int16_t>((t >> (48 - coarse_bits)) & 2047);
    const int16_t column = static_cast<int16_t>(s >> 48), row = static_cast<int16_t>(t >> 48);
    if (side_u == across_zero || side_v == across_zero) [[unlikely]]
        return coarse_half<flat, true, origin>(r, column, phase_u, row, phase_v, index);
    return coarse_half<flat, false, origin>(r, static_cast<int16_t>(column + (side_u == below_zero)),
                                            phase_u, static_cast<int16_t>(row + (side_v == below_zero)),
                                            phase_v, index);
}

// One row from its plan: each half's indices, the near pixels settled, then its texels.
template <typename W, bool flat>
void draw_row(const row_plan &r, float row_taper, float row_bend, float row_v, unsigned char *out)
{
    uint16_t index[half_pixels];
    for (int h = 0; h < halves; ++h, out += half_pixels) {
        const bool near = h == halves / 2 ? coarse_half<flat, true>(r, h, index)
                                          : coarse_half<flat, false>(r, h, index);
        if (near) [[unlikely]]
            settle_half<W>(r, h, row_taper, row_bend, row_v, index);
        // One byte at a time: built up in vector registers, the bytes would wait on memory.
#pragma GCC unroll 1
        for (int j = 0; j < half_pixels; ++j)
            out[j] = texture[index[j]];
    }
}

// Every pixel of the row in extended arithmetic, as the plain loop does it.
template <typename W>
[[gnu::noinline]] void exact_row(float row_taper, float row_bend, float row_v, unsigned char *out)
{
    const W row_scale = exact_row_scale<W>(row_taper);
    for (int x = -160; x < 160; ++x) {
        const int32_t u = exact_trunc(exact_s(row_scale, x)) & 127;
        const int32_t v = exact_trunc(exact_t<W>(row_bend, row_v, x)) & 127;
        *out++ = texture[v * 128 + u];
    }
}

}  // namespace portable

// The whole 320 x 200 frame at `out`, pixel for pixel what the plain loop in W gives.
template <typename W>
void draw_frame_portable(unsigned char *out, float taper, float bend)
{
    portable::row_plan plan;
    for (int y = -100; y < 100; ++y, out += 320) {
        const float row_v = row_v_of<W>(y);
        const float row_taper = row_taper_of<W>(y, taper);
        const float row_bend = row_bend_of<W>(y, bend);
        if (!portable::plan_row(plan, row_v, row_taper, row_bend))
            portable::exact_row<W>(row_taper, row_bend, row_v, out);
        else if (plan.flat)
            portable::draw_row<W, true>(plan, row_taper, row_bend, row_v, out);
        else
            portable::draw_row<W, false>(plan, row_taper, row_bend, row_v, out);
    }
}
