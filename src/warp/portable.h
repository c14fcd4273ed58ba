#pragma once

// The renderer of lanes.cpp in plain C++: the same fixed point and the same settling of the
// pixels that lie too near an integer, written as loops over small arrays that compilers turn
// into vector code where the target has it (SSE2, NEON, SIMD128), and that build just as well
// for a 32-bit processor without a floating-point unit. Nothing here does float or double
// arithmetic: each row is planned from the bit patterns of its stored values, every pixel takes
// 32-bit integer steps, and only the settling goes through exact.h, in the extended type W.

#include "picture/picture.h"
#include "platform/frame_buffer.h"
#include "warp/exact.h"
#include "warp/fixed_point.h"
#include "warp/reference.h"

#include <stdint.h>

// Unrolled where the build is for speed; a build for size (the DOS program, which must fit its
// 64 KB segment) keeps the loops and the tables made at compile time out.
#ifdef __OPTIMIZE_SIZE__
#define MORVALE_UNROLL(n)
#else
#define MORVALE_PRAGMA(text) _Pragma(#text)
#define MORVALE_UNROLL(n) MORVALE_PRAGMA(GCC unroll n)
#endif

// Why this gives every pixel the extended result: the window argument of docs/renderers.md, at a
// width of 2^-25, with e_low = 1.51 and e_high = 0.51 units and a band of 2 units.
//
// A row is cut into 20 halves of 16 pixels. For a half starting at x0, S is an estimate of
// s(x0) in 64-bit fixed point (2^-48 units), less than 2^-43 off: a start at x = -160 or at
// x = 0 and up to 9 steps of 16 pixels, each rounded down to the unit. With W = floor(S / 2^48)
// and phase = floor(S / 2^23) mod 2^25, pixel j of the half gets
//     A(j) = phase + round(j * row_scale * 2^25) + 1,
// and the extended s(x0 + j), less W, in units of 2^-25, lies within A(j) - 1.51 and A(j) + 0.51:
// the phase is at most one unit low, the rounded offset half a unit either way, and the slope's
// estimate and the extended roundings (2^-56) add far less than a hundredth. So when A(j) mod 2^25
// is 2 or more, s(x0 + j) is not an integer, its floor is W + floor(A(j) / 2^25), and it
// truncates to that floor, plus one where the floor is negative. t is done the same way with
// row_bend in place of row_scale. The pixels within 2^-24 of an integer are settled one by one
// in extended arithmetic.
//
// Only the low 7 bits of a coordinate count, so each half holds W mod 128 above its phase in
// 32 bits, and A wraps around with it: the top 7 bits of the sum are the texel's column or row.
// Whether a half's coordinates lie below zero follows from S at its two ends, and a half below
// zero has one added to W; only a half across zero works with W whole and takes each pixel's
// sign. A row whose row_taper or row_bend reaches 1/2 in magnitude (far outside the loop's
// coefficients) is drawn pixel by pixel in extended arithmetic; below that, |row_scale| < 0.9
// and |row_bend| < 0.5 keep S within 64 bits and A within 32. The pixel x = 0 has
// s = 64 and t = row_v exactly: the halves from x = 0 start from those, and its A is exact where
// they are whole numbers. row_v, and the columns of a row whose row_taper and row_bend are zero,
// are the same in every frame: the compiler works them out once, through exact.h, in W.
//
// The edges, moved by hand: the band by FastRenderer (all but the random pairs) and
// PortableRowsMatchThePlainRowForRowValuesOutsideTheLoop; the rows' bound of 1/2 by none (a margin:
// below 1 the sums still wrap to the right low bits). The static_asserts below hold the rest.

namespace portable {

inline constexpr int frac_bits = 25;
inline constexpr uint32_t fraction_mask = (uint32_t(1) << frac_bits) - 1;
inline constexpr int halves = 20;
inline constexpr int half_pixels = 16;
static_assert(halves * half_pixels == 320, "the halves cover the row");
static_assert(frac_bits + 7 == 32, "A holds W mod 128 above its phase in 32 bits");

// Zero of either sign.
inline bool zero(float value)
{
    return (__builtin_bit_cast(uint32_t, value) << 1) == 0;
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

// One coordinate of a row, s or t, in fixed point: S at x = -160 and at x = 0 and S's step
// across a half (all in units of 2^-48), and the offsets of a half's pixels.
struct coordinate_plan {
    int64_t start;
    int64_t origin;
    int64_t step;
    uint32_t offset[half_pixels];  // round(j * slope * 2^25) + 1, modulo 2^32
    uint32_t base[halves];         // each half's W mod 128 and phase, one more W below zero
};

struct row_plan {
    coordinate_plan s;
    coordinate_plan t;
    uint32_t across;                // the halves, a bit each, in which s or t may cross zero
    // Clear the near test at x = 0, where s needs no settling, nor t where row_v is a whole
    // number above zero: all ones but the first, which plan_row sets for t.
    static constexpr int32_t origin_u[half_pixels] = {0, -1, -1, -1, -1, -1, -1, -1,
                                                      -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t origin_v[half_pixels] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t row_index;             // (trunc row_v mod 128) * 128, the row when row_bend is 0
    bool flat;                      // row_bend is 0: t is row_v at every pixel
};

// The slopes a planned row has, |row_taper + 0.4| and |row_bend| below 0.9, in units of 2^-62.
inline constexpr int64_t largest_slope62 = (int64_t(1) << 62) / 10 * 9;
static_assert(160 * (largest_slope62 >> 8) < (int64_t(1) << 62), "160 * slope fits 63 bits");
// S at a half's start, in units of 2^-48: under 4 off from 160 * slope, one more for each of
// the 9 steps rounded down, below the 2^5 (2^-43) of the argument.
static_assert(4 + (halves / 2 - 1) < 32, "the start error stays below 2^-43");

inline void plan_coordinate(coordinate_plan &c, int64_t slope62, int64_t origin)
{
    c.origin = origin;
    // 160 * slope in units of 2^-54 stays below 2^62, and its error below 2^-46.
    c.start = origin - ((160 * (slope62 >> 8)) >> 6);
    c.step = slope62 >> 10;
    const int64_t slope44 = slope62 >> 18;  // floor: less than 2^-44 off
    int64_t product = int64_t(1) << 18;  // j * slope44 and half a unit of 2^-25, in 2^-44 units
    for (int j = 0; j < half_pixels; ++j, product += slope44)
        c.offset[j] = static_cast<uint32_t>(product >> 19) + 1;
}

// S at the start of half h: the first ten count from x = -160, the rest from x = 0.
inline int64_t half_start(const coordinate_plan &c, int h)
{
    return h < halves / 2 ? c.start + h * c.step : c.origin + (h - halves / 2) * c.step;
}

// Each half's W mod 128 and phase together, from its S. S at a half's start and at the next
// half's bound its coordinates: where both lie at or below zero, the coordinates lie below (or
// within 2^-43 above, where the near test catches them) and W is one more, as the truncation
// of a negative non-integer is its floor plus one. The result has bit h set for a half whose
// coordinates may lie on either side of zero, which then takes each pixel's sign.
inline uint32_t plan_halves(coordinate_plan &c)
{
    // S moves one way along each run of ten halves: positive at the ends of both runs, it is
    // positive at every end, and no half lies below zero.
    if (c.start > 0 && c.start + (halves / 2 - 1) * c.step > 0 && c.origin > 0 &&
        c.origin + (halves / 2) * c.step > 0) {
        for (int h = 0; h < halves / 2; ++h) {
            c.base[h] = static_cast<uint32_t>((c.start + h * c.step) >> (48 - frac_bits));
            c.base[h + halves / 2] = static_cast<uint32_t>((c.origin + h * c.step) >> (48 - frac_bits));
        }
        return 0;
    }
    // Bit p of `negative` and `not_positive` for S at the 21 ends of the halves: 0 to 9 from
    // x = -160, 10 to 20 from x = 0.
    uint32_t negative = 0, not_positive = 0;
    int64_t s = c.start;
MORVALE_UNROLL(21)
    for (int p = 0; p <= halves; ++p, s += c.step) {
        if (p == halves / 2)
            s = c.origin;
        if (p < halves)
            c.base[p] = static_cast<uint32_t>(s >> (48 - frac_bits));
        negative |= static_cast<uint32_t>(s >> 63) & uint32_t(1) << p;
        not_positive |= static_cast<uint32_t>((s - 1) >> 63) & uint32_t(1) << p;
    }
    const uint32_t some_below = negative | negative >> 1;
    const uint32_t all_below = not_positive & not_positive >> 1;
    for (uint32_t below = some_below & all_below & ((uint32_t(1) << halves) - 1); below != 0;
         below &= below - 1)
        c.base[__builtin_ctz(below)] += uint32_t(1) << frac_bits;
    return some_below & ~all_below & ((uint32_t(1) << halves) - 1);
}

// False for a row whose scale or bend is too large for 32-bit A: it is drawn pixel by pixel.
inline bool plan_row(row_plan &r, float row_v, float row_taper, float row_bend)
{
    if (!below_half(row_taper) || !below_half(row_bend))
        return false;
    plan_coordinate(r.s, fixed_point(row_taper, 62) + point_four_62, int64_t(64) << 48);
    plan_coordinate(r.t, fixed_point(row_bend, 62), fixed_point(row_v, 48));
    r.row_index = static_cast<uint32_t>(fixed_point(row_v, 0) & 127) << 7;  // trunc row_v
    r.flat = zero(row_bend);
    // t(0) = row_v: a whole row_v above zero has its A exact, and needs no settling. Not zero:
    // a half from there with t falling below zero has one more W, which t(0) = 0 must not take.
    const bool v_whole = whole_number(row_v) && static_cast<int32_t>(__builtin_bit_cast(uint32_t, row_v)) > 0;
    r.origin_v[0] = v_whole ? 0 : -1;
    const uint32_t s_across = plan_halves(r.s);
    r.across = s_across | (r.flat ? 0 : plan_halves(r.t));
    return true;
}

// Negative where A lies within 2 units of a whole number.
inline int32_t near_integer(uint32_t a)
{
    return static_cast<int32_t>(a & fraction_mask) - 2;
}

// A coordinate's truncation modulo 128 from W and A, in a half across zero: the floor, plus
// one below zero.
inline uint32_t truncated(int32_t whole, uint32_t a)
{
    const int32_t floor = whole + (static_cast<int32_t>(a) >> frac_bits);
    return static_cast<uint32_t>(floor - (floor >> 31)) & 127;
}

// The texel indices of one half, into `index`; negative when some pixel lies too near an integer.
// `flat`: t is row_v throughout; `origin`: the half at x = 0; `across`: the half's coordinates
// may cross zero, so that each pixel takes its own sign.
template <bool flat, bool origin, bool across>
inline void half_indices(const row_plan &r, int h, uint32_t *index, int32_t *near)
{
    const uint32_t base_u = r.s.base[h], base_v = r.t.base[h];
    const uint32_t phase_u = base_u & fraction_mask, phase_v = base_v & fraction_mask;
    // W itself, for the halves across zero.
    const int32_t column = across ? static_cast<int32_t>(half_start(r.s, h) >> 48) : 0;
    const int32_t row = across ? static_cast<int32_t>(half_start(r.t, h) >> 48) : 0;
    for (int j = 0; j < half_pixels; ++j) {
        const uint32_t a_u = (across ? phase_u : base_u) + r.s.offset[j];
        const uint32_t u = across ? truncated(column, a_u) : a_u >> frac_bits;
        near[j] |= origin ? near_integer(a_u) & r.origin_u[j] : near_integer(a_u);
        if constexpr (flat) {
            index[j] = u | r.row_index;
        } else {
            const uint32_t a_v = (across ? phase_v : base_v) + r.t.offset[j];
            const uint32_t v = across ? truncated(row, a_v) << 7
                                      : (a_v >> (frac_bits - 7)) & (127 << 7);
            near[j] |= origin ? near_integer(a_v) & r.origin_v[j] : near_integer(a_v);
            index[j] = u | v;
        }
    }
}

// The near test of half_indices alone.
template <bool flat, bool origin>
inline bool half_near(const row_plan &r, int h)
{
    const uint32_t base_u = r.s.base[h];
    int32_t near = 0;
#pragma GCC unroll 1
    for (int j = 0; j < half_pixels; ++j) {
        const uint32_t a_u = base_u + r.s.offset[j];
        near |= origin ? near_integer(a_u) & r.origin_u[j] : near_integer(a_u);
        if constexpr (!flat) {
            const uint32_t a_v = r.t.base[h] + r.t.offset[j];
            near |= origin ? near_integer(a_v) & r.origin_v[j] : near_integer(a_v);
        }
    }
    return near < 0;
}

// Bit h set for each half h with a pixel too near an integer, for the few rows that have one.
template <bool flat>
[[gnu::noinline]] uint32_t near_halves(const row_plan &r)
{
    uint32_t halves_near = 0;
    for (int h = 0; h < halves; ++h) {
        const bool near = h == halves / 2 ? half_near<flat, true>(r, h) : half_near<flat, false>(r, h);
        halves_near |= static_cast<uint32_t>(near) << h;
    }
    return halves_near;
}

// The pixels of half h that lie too near an integer, settled in extended arithmetic.
template <typename W>
[[gnu::noinline]] void settle_half(const row_plan &r, int h, float row_taper, float row_bend,
                                   float row_v, uint32_t *index)
{
    const W row_scale = exact_row_scale<W>(row_taper);
    for (int j = 0; j < half_pixels; ++j) {
        const int x = -160 + h * half_pixels + j;
        uint32_t u = index[j] & 127;
        uint32_t v = index[j] >> 7;
        // The near test needs only the low 25 bits of A, which W does not change.
        const uint32_t a_u = r.s.base[h] + r.s.offset[j];
        if (near_integer(a_u) < 0 && x != 0)
            u = static_cast<uint32_t>(exact_trunc(exact_s(row_scale, x))) & 127;
        const uint32_t a_v = r.t.base[h] + r.t.offset[j];
        if (!r.flat && near_integer(a_v) < 0 && !(x == 0 && r.origin_v[0] == 0))
            v = static_cast<uint32_t>(exact_trunc(exact_t<W>(row_bend, row_v, x))) & 127;
        index[j] = u | v << 7;
    }
}

// One row from its plan: the halves' indices, again for those that may cross zero, the near
// pixels settled, then the texels.
template <typename W, bool flat>
void draw_row(const row_plan &r, float row_taper, float row_bend, float row_v, unsigned char *out)
{
    uint32_t index[320];
    // The near tests of all the halves together: rows with a near pixel are few.
    int32_t near_lanes[half_pixels] = {};
    for (int h = 0; h < halves / 2; ++h)
        half_indices<flat, false, false>(r, h, index + h * half_pixels, near_lanes);
    half_indices<flat, true, false>(r, halves / 2, index + 160, near_lanes);
    for (int h = halves / 2 + 1; h < halves; ++h)
        half_indices<flat, false, false>(r, h, index + h * half_pixels, near_lanes);
    int32_t near = 0;
    for (int j = 0; j < half_pixels; ++j)
        near |= near_lanes[j];
    // The low 25 bits of A, and so the near test, are the same with W whole.
    for (uint32_t across = r.across; across != 0; across &= across - 1) {
        const int h = __builtin_ctz(across);
        uint32_t *const half = index + h * half_pixels;
        if (h == halves / 2)
            half_indices<flat, true, true>(r, h, half, near_lanes);
        else
            half_indices<flat, false, true>(r, h, half, near_lanes);
    }
    if (near < 0) [[unlikely]] {
        for (uint32_t settle = near_halves<flat>(r); settle != 0; settle &= settle - 1) {
            const int h = __builtin_ctz(settle);
            settle_half<W>(r, h, row_taper, row_bend, row_v, index + h * half_pixels);
        }
    }
    // Four texels to a store: the stores, one a cycle on many processors, would otherwise set
    // the pace.
MORVALE_UNROLL(4)
    for (int x = 0; x < 320; x += 4) {
        const uint32_t first = texture[index[x]], second = texture[index[x + 1]];
        const uint32_t third = texture[index[x + 2]], fourth = texture[index[x + 3]];
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        const uint32_t texels = first << 24 | second << 16 | third << 8 | fourth;
#else
        const uint32_t texels = first | second << 8 | third << 16 | fourth << 24;
#endif
        put_four_pixels(out + x, texels);
    }
}

// A row far outside the loop's coefficients, kept out of the way of the others.
template <typename W>
[[gnu::noinline]] void exact_row(float row_taper, float row_bend, float row_v, unsigned char *out)
{
    reference_row<W>(row_taper, row_bend, row_v, out);
}

// row_v of each row, y = -100 to 99, as the compiler works it out in W.
struct row_v_table {
    float values[200];
};

template <typename W>
constexpr row_v_table make_row_v_table()
{
    row_v_table table = {};
    for (int y = -100; y < 100; ++y)
        table.values[y + 100] = row_v_of<W>(y);
    return table;
}

template <typename W>
inline constexpr row_v_table row_vs = make_row_v_table<W>();

// The columns, trunc s mod 128, of a row whose row_taper is zero (the middle row of every
// frame): s = 0.4 x + 64 lies near an integer at every fifth pixel, each one to settle.
struct column_table {
    unsigned char values[320];
};

template <typename W>
constexpr column_table make_untapered_columns()
{
    column_table table = {};
    const W row_scale = exact_row_scale<W>(0.0f);
    for (int x = -160; x < 160; ++x)
        table.values[x + 160] = static_cast<unsigned char>(exact_trunc(exact_s(row_scale, x)) & 127);
    return table;
}

template <typename W>
inline constexpr column_table untapered_columns = make_untapered_columns<W>();

// A row with row_taper and row_bend zero, either sign: t is row_v, s the same in every frame.
template <typename W>
void untapered_row(uint32_t row_index, unsigned char *out)
{
    for (int x = 0; x < 320; ++x)
        put_pixel(out + x, texture[row_index | untapered_columns<W>.values[x]]);
}

// One row from its stored values, into the 320 bytes at `out`, by whichever way suits it.
template <typename W>
void draw_row_of(row_plan &plan, float row_v, float row_taper, float row_bend, unsigned char *out)
{
    if (!plan_row(plan, row_v, row_taper, row_bend))
        exact_row<W>(row_taper, row_bend, row_v, out);
#ifndef __OPTIMIZE_SIZE__
    else if (plan.flat && zero(row_taper))
        untapered_row<W>(plan.row_index, out);
#endif
    else if (plan.flat)
        draw_row<W, true>(plan, row_taper, row_bend, row_v, out);
    else
        draw_row<W, false>(plan, row_taper, row_bend, row_v, out);
}

}  // namespace portable

// The whole 320 x 200 frame at `out`, pixel for pixel what the plain loop in W gives.
template <typename W>
void draw_frame_portable(unsigned char *out, float taper, float bend)
{
    portable::row_plan plan{};
    for (int y = -100; y < 100; ++y, out += 320) {
#ifdef __OPTIMIZE_SIZE__
        const float row_v = row_v_of<W>(y);
#else
        const float row_v = portable::row_vs<W>.values[y + 100];
#endif
        portable::draw_row_of<W>(plan, row_v, row_taper_of<W>(y, taper), row_bend_of<W>(y, bend), out);
    }
}
