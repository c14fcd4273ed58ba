#include "warp/lanes.h"

#include "picture/picture.h"
#include "warp/exact.h"

#include <immintrin.h>

#include <cmath>
#include <type_traits>

// Why this gives every pixel the x87 result: the window argument of docs/renderers.md, at a
// width of 2^-28, with e_low = 1.51 and e_high = 0.51 units and a band of 2 units.
//
// Each row is cut into 10 pairs of 16-pixel halves, one ymm register per pair. For a half
// starting at x0, S is an estimate of s(x0) in 64-bit fixed point (2^-48 units), less than 2^-43
// off: a double start at x = -160 and a step rounded to the unit, 20 steps at most. With
// W = floor(S / 2^48) and phase = floor(S / 2^20) mod 2^28, pixel j gets
//     A(j) = phase + round(j * row_scale * 2^28) + 1,
// and the exact extended s(x0 + j), less W, in units of 2^-28, lies within A(j) - 1.51 and
// A(j) + 0.51: the phase is at most one unit low, the rounded offset half a unit either way (the
// offset's own estimate and the extended roundings, 2^-56, add less than a hundredth). So when
// A(j) mod 2^28 is 2 or more, s(x0 + j) is not an integer and its floor is W + A(j) / 2^28. t is
// done the same way with row_bend in place of row_scale. A non-integer coordinate truncates to
// its floor, plus one where it is negative; the scalar W and the pixels' offsets from it get that
// correction where a pair reaches below zero. A pixel whose A lies below 2 modulo the unit (a
// coordinate within 2^-27 of an integer) is settled on its own: from a double estimate when that
// is below 2^12 in magnitude and more than 2^-30 from an integer (its error is then below
// 2^-39), otherwise from the extended value itself; if its window then does not hold it, the
// pair is drawn pixel by pixel. The pixel x = 0 has s = 64 and t = row_v exactly: its pair
// starts from those, and needs no settling for s, nor for t when row_v is a whole number.
//
// The edges, moved by hand: the band by every frame test of both coordinates; the estimate's
// bound of 2^-30 by ColumnsWitness.RenderersDrawTheSixtyFourBitFrame (taper -0.01) and
// ColumnsFastRenderer.MatchesTheReferenceBeyondTheLoopRanges, and by nothing within the loop's
// ranges, where no positive bound changes a pixel; the spread of 4 by
// RowsFastRenderer.MatchesTheReferenceBeyondTheLoopRanges; row_scale's 2^-6 and 0.85 by none
// (margins). The static_asserts hold the bounds themselves.

static constexpr int pad_rows = 4;             // rows of wrap-around above and below
// A row and the first 16 texels again, in a stride of 256 bytes, so that a row's offset is its
// number shifted.
static constexpr int pad_stride = 256;
static constexpr int padded_bytes = (128 + 2 * pad_rows) * pad_stride;

static constexpr int frac_bits = 28;
static constexpr unsigned unit = 1u << frac_bits;

// The texture with its wrap-around written out, so that any 16 texels from any column of any row
// within pad_rows of the picture are one unaligned load.
static void pad_texture(unsigned char *padded)
{
    for (int r = 0; r < 128 + 2 * pad_rows; ++r) {
        const unsigned char *row = texture + ((r - pad_rows) & 127) * 128;
        unsigned char *out = padded + r * pad_stride;
        for (int c = 0; c < 128; c += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + c),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + c)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 128),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(row)));
    }
}

// One row's values and the offsets of a half's pixels from its first.
struct row_plan {
    __m256i offset_u[4];  // vector k: round(j * row_scale * 2^28) + 1, j = 4k..4k+3, both halves
    __m256i offset_v[4];  // the same with row_bend
    long long s_start;  // S of s and of t at x = -160, and their steps across a half
    long long s_half;
    long long t_start;
    long long t_half;
    long long t_origin;  // t at x = 0, which is row_v
    float row_taper;
    float row_bend;
    float row_v;
    double scale;  // row_scale to double precision
    int row_k;     // trunc row_v, the only row when row_bend is 0
    bool v_whole;  // row_v is a whole number: t(0) needs no settling
    int k;         // the texture rows a half meets at most
    int low;       // pairs before low and from high on may reach below zero
    int high;
};

static double nearest(double value)
{
    const __m128d v = _mm_set_sd(value);
    return _mm_cvtsd_f64(_mm_round_sd(v, v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}

// Where the double estimate of a coordinate decides its truncation: below 2^12 in magnitude its
// terms are too, and its three roundings and that of row_scale in double leave it less than
// 2^-39 from the extended value, so more than 2^-30 from an integer it truncates the same. Larger
// values (coefficients far beyond the loop's, rows drawn pixel by pixel, reach 2^24) have errors
// past that bound and take the extended value. Within the loop's ranges no positive bound
// changes a pixel (docs/renderers.md): the bound is pinned by coefficients beyond them.
static constexpr double estimate_range = 0x1p12;
static constexpr double estimate_bound = 0x1p-30;
static_assert(4 * estimate_range * 0x1p-53 <= 0x1p-39 && 0x1p-39 < estimate_bound,
              "four roundings of terms below the range stay inside the bound");

static bool estimate_decides(double estimate)
{
    return std::fabs(estimate) < estimate_range &&
           std::fabs(estimate - nearest(estimate)) > estimate_bound;
}

// The truncated coordinate at x, from a double estimate where that decides it.
static int coordinate_s(const row_plan &r, int x)
{
    const double estimate = r.scale * x + 64.0;
    if (estimate_decides(estimate))
        return static_cast<int>(estimate);
    return exact_trunc(exact_s(exact_row_scale(r.row_taper), x));
}

static int coordinate_t(const row_plan &r, int x)
{
    const double estimate = static_cast<double>(x) * r.row_bend + r.row_v;
    if (estimate_decides(estimate))
        return static_cast<int>(estimate);
    return exact_trunc(exact_t(r.row_bend, r.row_v, x));
}

[[gnu::noinline]] static void exact_pixels(unsigned char *out, const row_plan &r, int x0, int n)
{
    for (int x = x0; x < x0 + n; ++x) {
        const int u = coordinate_s(r, x) & 127;
        const int v = coordinate_t(r, x) & 127;
        *out++ = texture[v * 128 + u];
    }
}

// round(j * d * 2^28) + 1 for j = 0..15 from d in units of 2^-44, in integers alone: the high
// part times j is exact, the low part rounds.
static void offsets(long long d44, __m256i *vectors)
{
    const __m256i high = _mm256_set1_epi32(static_cast<int>(d44 >> 16));
    const __m256i low = _mm256_set1_epi32(static_cast<int>(d44 & 0xffff));
    const __m256i half_and_one = _mm256_set1_epi32(0x18000);
    const auto part = [&](__m256i j) {
        return _mm256_add_epi32(
            _mm256_mullo_epi32(j, high),
            _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(j, low), half_and_one), 16));
    };
    const __m256i first = part(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i second = part(_mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15));
    // Packing takes 4 pixels from each 128-bit half of four vectors, so each vector holds the
    // same 4 offsets for both halves of the pair.
    vectors[0] = _mm256_permute2x128_si256(first, first, 0x00);
    vectors[1] = _mm256_permute2x128_si256(first, first, 0x11);
    vectors[2] = _mm256_permute2x128_si256(second, second, 0x00);
    vectors[3] = _mm256_permute2x128_si256(second, second, 0x11);
}

// The halves' values: S of s and t, and the column and row of their first pixel (truncated).
struct pair_start {
    long long s[2];
    long long t[2];
    int column[2];
    int row[2];
};

// The pixels of a pair whose coordinates lie too near an integer for A (bits of near_u and
// near_v, in pixel order): each is settled on its own and written into columns and rows,
// counted from its half's first column and row. False when a window then does not hold it (a
// half's first pixel was one of them, and its column or row came out one off). The other pixels
// always fit: their A count from 0 up to the window's width or rows.
[[gnu::noinline]] static bool settle(const row_plan &r, const pair_start &p, int x0, int k,
                                     int dir, unsigned near_u, unsigned near_v,
                                     signed char *columns, signed char *rows)
{
    for (; near_u != 0; near_u &= near_u - 1) {
        const int i = __builtin_ctz(near_u);
        const int column = coordinate_s(r, x0 + i) - p.column[i >> 4];
        if (column < 0 || column > 15)
            return false;
        columns[i] = static_cast<signed char>(column);
    }
    for (; near_v != 0; near_v &= near_v - 1) {
        const int i = __builtin_ctz(near_v);
        const int row = coordinate_t(r, x0 + i) - p.row[i >> 4];
        if (row * dir < 0 || row * dir > k - 1)
            return false;
        rows[i] = static_cast<signed char>(row);
    }
    return true;
}

// Each pixel's row counted from its half's first, from the integer parts of A (for two rising
// rows the offsets are one unit low).
template <int K, int dir>
static inline __m256i rows_of(__m256i a0, __m256i a1, __m256i a2, __m256i a3)
{
    const __m256i rows = _mm256_packs_epi16(
        _mm256_packs_epi32(_mm256_srai_epi32(a0, frac_bits), _mm256_srai_epi32(a1, frac_bits)),
        _mm256_packs_epi32(_mm256_srai_epi32(a2, frac_bits), _mm256_srai_epi32(a3, frac_bits)));
    return K == 2 && dir > 0 ? _mm256_sub_epi8(rows, _mm256_set1_epi8(-1)) : rows;
}

// The pixels, in order, whose A lies below 2 modulo the unit.
static inline unsigned near_pixels(__m256i a0, __m256i a1, __m256i a2, __m256i a3)
{
    const __m256i fraction = _mm256_set1_epi32(static_cast<int>(unit - 1));
    const __m256i two = _mm256_set1_epi32(2);
    const auto near = [&](__m256i a) {
        return _mm256_cmpgt_epi32(two, _mm256_and_si256(a, fraction));
    };
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_packs_epi16(_mm256_packs_epi32(near(a0), near(a1)),
                           _mm256_packs_epi32(near(a2), near(a3)))));
}

// The 16 bytes of window row `m` for each half, in one register.
static inline __m256i windows(const unsigned char *left, const unsigned char *right)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(left))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(right)), 1);
}

// Bytes `low` in the first half and `high` in the second.
static inline __m256i two_bytes(int low, int high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi8(static_cast<char>(low))),
                                   _mm_set1_epi8(static_cast<char>(high)), 1);
}

// The phase of each half in all four 32-bit places of its 128 bits, from S << 12 held twice in
// each half: the high 32 bits are then S / 2^20.
static inline __m256i phases(__m256i shifted)
{
    return _mm256_and_si256(_mm256_shuffle_epi32(shifted, 0x55),
                            _mm256_set1_epi32(static_cast<int>(unit - 1)));
}

static inline __m256i shifted_pair(long long left, long long right)
{
    const long long l = static_cast<long long>(static_cast<unsigned long long>(left) << 12);
    const long long r = static_cast<long long>(static_cast<unsigned long long>(right) << 12);
    return _mm256_set_epi64x(r, r, l, l);
}

// S of s and of t for half h of the row: the first 10 halves count from x = -160, the rest from
// x = 0, where the values are exact.
static long long s_of_half(const row_plan &r, int h)
{
    return h < 10 ? r.s_start + h * r.s_half : (64LL << 48) + (h - 10) * r.s_half;
}

static long long t_of_half(const row_plan &r, int h)
{
    return h < 10 ? r.t_start + h * r.t_half : r.t_origin + (h - 10) * r.t_half;
}

// Half h's window: the padded-texture offset of its first pixel's row and column, truncated
// (the floor, plus one below zero), modulo 128. Worked out in the pairs, in scalar registers
// that the vector work leaves idle.
template <int K, bool below>
[[gnu::always_inline]] static inline long long window_of(const row_plan &r, long long s,
                                                         long long t)
{
    const long long column = ((s >> 48) + (below && s < 0)) & 127;
    long long row = (r.row_k & 127) << 8;
    if constexpr (K > 1)
        row = ((t >> 40) + (below && t < 0 ? 256 : 0)) & (127 << 8);
    return row + pad_rows * pad_stride + column;
}

// The halves' values, for settling: S of s and t, and the column and row of their first pixel
// (truncated), as the windows have them.
static pair_start start_of_pair(const row_plan &r, int i)
{
    pair_start p;
    for (int h = 0; h < 2; ++h) {
        p.s[h] = s_of_half(r, 2 * i + h);
        p.t[h] = t_of_half(r, 2 * i + h);
        p.column[h] = static_cast<int>(p.s[h] >> 48) + (p.s[h] < 0);
        p.row[h] = r.k > 1 ? static_cast<int>(p.t[h] >> 48) + (p.t[h] < 0) : r.row_k;
    }
    return p;
}

// The pair's pixels near an integer, found again from its values (kept out of the pairs' way,
// where registers are short), then settled. 1 when some were, 0 when none lay near an integer
// after all, -1 when the pair must be drawn pixel by pixel. Where a half's row is the sign of A,
// its rows are worked out here first.
template <int K, int dir, bool sign_rows, bool origin>
[[gnu::noinline]] static int settle_pair(const row_plan &r, int i, signed char *columns,
                                         signed char *rows)
{
    const pair_start p = start_of_pair(r, i);
    const auto phases_of = [](const long long *s) {
        return _mm256_set_m128i(
            _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(s[1] >> 20) & (unit - 1))),
            _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(s[0] >> 20) & (unit - 1))));
    };
    const __m256i phase_u = phases_of(p.s);
    const unsigned near_u =
        near_pixels(_mm256_add_epi32(phase_u, r.offset_u[0]), _mm256_add_epi32(phase_u, r.offset_u[1]),
                    _mm256_add_epi32(phase_u, r.offset_u[2]), _mm256_add_epi32(phase_u, r.offset_u[3])) &
        ~static_cast<unsigned>(origin);
    unsigned near_v = 0;
    if constexpr (K > 1) {
        const __m256i phase_v = phases_of(p.t);
        const __m256i a0 = _mm256_add_epi32(phase_v, r.offset_v[0]);
        const __m256i a1 = _mm256_add_epi32(phase_v, r.offset_v[1]);
        const __m256i a2 = _mm256_add_epi32(phase_v, r.offset_v[2]);
        const __m256i a3 = _mm256_add_epi32(phase_v, r.offset_v[3]);
        near_v = near_pixels(a0, a1, a2, a3) & ~static_cast<unsigned>(origin && r.v_whole);
        if (sign_rows && (near_u | near_v))
            _mm256_store_si256(reinterpret_cast<__m256i *>(rows), rows_of<K, dir>(a0, a1, a2, a3));
    }
    if (!(near_u | near_v))
        return 0;
    return settle(r, p, -160 + 32 * i, K, dir, near_u, near_v, columns, rows) ? 1 : -1;
}

// One pair of halves, 32 pixels: pair i of the row. K texture rows at most meet in a half,
// following one another in the direction `dir`. `below` where a coordinate of the pair may be
// negative; `origin` for the pair at x = 0.
template <int K, int dir, bool below, bool origin>
[[gnu::always_inline]] static inline void pair(unsigned char *out, const unsigned char *padded,
                                               const row_plan &r, int i, __m256i s_shifted,
                                               __m256i t_shifted, long long s_left,
                                               long long t_left)
{
    const __m256i phase_u = phases(s_shifted);
    const __m256i a_u0 = _mm256_add_epi32(phase_u, r.offset_u[0]);
    const __m256i a_u1 = _mm256_add_epi32(phase_u, r.offset_u[1]);
    const __m256i a_u2 = _mm256_add_epi32(phase_u, r.offset_u[2]);
    const __m256i a_u3 = _mm256_add_epi32(phase_u, r.offset_u[3]);
    __m256i columns = _mm256_packus_epi16(
        _mm256_packus_epi32(_mm256_srli_epi32(a_u0, frac_bits), _mm256_srli_epi32(a_u1, frac_bits)),
        _mm256_packus_epi32(_mm256_srli_epi32(a_u2, frac_bits), _mm256_srli_epi32(a_u3, frac_bits)));
    // A coordinate near an integer has the low 16 bits of its A at 0 or 1: the least of those
    // over the pair finds every such pixel, and seldom any other.
    const __m256i first = _mm256_setr_epi32(0xffff, 0, 0, 0, 0, 0, 0, 0);
    __m256i least = _mm256_min_epu16(_mm256_min_epu16(origin ? _mm256_or_si256(a_u0, first) : a_u0,
                                                      a_u1),
                                     _mm256_min_epu16(a_u2, a_u3));
    // With two rows, a pixel's row is the sign of its A (less one unit where rows rise, in the
    // offsets): packing keeps the sign, and the blend reads only that. More rows need the rows.
    constexpr bool sign_rows = K == 2 && !below;
    __m256i rows = _mm256_setzero_si256();
    __m256i take = rows;
    __m256i a_v0 = rows, a_v1 = rows, a_v2 = rows, a_v3 = rows;
    if constexpr (K > 1) {
        const __m256i phase_v = phases(t_shifted);
        a_v0 = _mm256_add_epi32(phase_v, r.offset_v[0]);
        a_v1 = _mm256_add_epi32(phase_v, r.offset_v[1]);
        a_v2 = _mm256_add_epi32(phase_v, r.offset_v[2]);
        a_v3 = _mm256_add_epi32(phase_v, r.offset_v[3]);
        if constexpr (sign_rows)
            take = _mm256_packs_epi16(_mm256_packs_epi32(a_v0, a_v1), _mm256_packs_epi32(a_v2, a_v3));
        else
            rows = rows_of<K, dir>(a_v0, a_v1, a_v2, a_v3);
        const __m256i v0 = origin && r.v_whole ? _mm256_or_si256(a_v0, first) : a_v0;
        least = _mm256_min_epu16(least, _mm256_min_epu16(_mm256_min_epu16(v0, a_v1),
                                                         _mm256_min_epu16(a_v2, a_v3)));
    }

    if constexpr (below) {
        // A negative coordinate truncates up: the first pixel's column or row is one more than
        // its floor (the windows have that already), and so is every later pixel's while it
        // stays below zero.
        int limit_u[2], limit_v[2];
        for (int h = 0; h < 2; ++h) {
            const long long s = s_of_half(r, 2 * i + h);
            limit_u[h] = s < 0 ? -static_cast<int>(s >> 48) - 1 : 127;
            if constexpr (K > 1) {
                const long long t = t_of_half(r, 2 * i + h);
                const int floor_t = static_cast<int>(t >> 48);
                if (dir > 0)
                    limit_v[h] = t < 0 ? -floor_t - 1 : 127;
                else
                    limit_v[h] = t < 0 || floor_t > 128 ? -128 : -floor_t;
            }
        }
        columns = _mm256_add_epi8(columns,
                                  _mm256_cmpgt_epi8(columns, two_bytes(limit_u[0], limit_u[1])));
        if constexpr (K > 1) {
            const __m256i limits = two_bytes(limit_v[0], limit_v[1]);
            rows = dir > 0 ? _mm256_add_epi8(rows, _mm256_cmpgt_epi8(rows, limits))
                           : _mm256_sub_epi8(rows, _mm256_cmpgt_epi8(limits, rows));
        }
    }

    const __m256i near = _mm256_cmpeq_epi16(_mm256_min_epu16(least, _mm256_set1_epi16(1)), least);
    if (_mm256_movemask_epi8(near) & 0x33333333) [[unlikely]] {
        alignas(32) signed char column_bytes[32];
        alignas(32) signed char row_bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(column_bytes), columns);
        _mm256_store_si256(reinterpret_cast<__m256i *>(row_bytes), rows);
        const int settled = settle_pair<K, dir, sign_rows, origin>(r, i, column_bytes, row_bytes);
        if (settled < 0) {
            exact_pixels(out, r, -160 + 32 * i, 32);
            return;
        }
        if (settled > 0) {
            columns = _mm256_load_si256(reinterpret_cast<const __m256i *>(column_bytes));
            rows = _mm256_load_si256(reinterpret_cast<const __m256i *>(row_bytes));
            if constexpr (sign_rows)
                take = dir > 0 ? _mm256_add_epi8(rows, _mm256_set1_epi8(-1)) : rows;
        }
    }

    // columns now counts each pixel's column from its half's first, rows its row.
    const unsigned char *left = padded + window_of<K, below>(r, s_left, t_left);
    const unsigned char *right =
        padded + window_of<K, below>(r, s_left + r.s_half, t_left + r.t_half);
    __m256i pixels = _mm256_shuffle_epi8(windows(left, right), columns);
    if constexpr (sign_rows) {
        const __m256i next = _mm256_shuffle_epi8(
            windows(left + dir * pad_stride, right + dir * pad_stride), columns);
        pixels = dir > 0 ? _mm256_blendv_epi8(next, pixels, take)
                         : _mm256_blendv_epi8(pixels, next, take);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
        return;
    }
    for (int m = 1; m < K; ++m) {
        const __m256i next = _mm256_shuffle_epi8(
            windows(left + dir * m * pad_stride, right + dir * m * pad_stride), columns);
        const __m256i take = dir > 0 ? _mm256_cmpgt_epi8(rows, _mm256_set1_epi8(static_cast<char>(m - 1)))
                                     : _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(1 - m)), rows);
        pixels = _mm256_blendv_epi8(pixels, next, take);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), pixels);
}

// The pairs of one row; those before r.low and from r.high on may reach below zero. The pair at
// x = 0 starts from its exact values, s = 64 and t = row_v.
template <int K, int dir, bool clear>
static void pairs_of_row(unsigned char *out, const unsigned char *padded, const row_plan &r)
{
    const __m256i s_step = _mm256_set1_epi64x(
        static_cast<long long>(static_cast<unsigned long long>(2 * r.s_half) << 12));
    const __m256i t_step = _mm256_set1_epi64x(
        static_cast<long long>(static_cast<unsigned long long>(2 * r.t_half) << 12));
    __m256i s_shifted = shifted_pair(r.s_start, r.s_start + r.s_half);
    __m256i t_shifted = shifted_pair(r.t_start, r.t_start + r.t_half);
    long long s_left = r.s_start;  // S of the pair's first half, as s_of_half has it
    long long t_left = r.t_start;
    // `origin`, true only for pair 5, whose first half starts at x = 0.
    const auto one = [&](int i, auto origin) __attribute__((always_inline)) {
        constexpr bool at_origin = decltype(origin)::value;
        if (!clear && (i < r.low || i >= r.high))
            pair<K, dir, true, at_origin>(out + 32 * i, padded, r, i, s_shifted, t_shifted, s_left,
                                          t_left);
        else
            pair<K, dir, false, at_origin>(out + 32 * i, padded, r, i, s_shifted, t_shifted,
                                           s_left, t_left);
        s_shifted = _mm256_add_epi64(s_shifted, s_step);
        t_shifted = _mm256_add_epi64(t_shifted, t_step);
        s_left += 2 * r.s_half;
        t_left += 2 * r.t_half;
    };
    for (int i = 0; i < 5; ++i)
        one(i, std::false_type{});
    s_shifted = shifted_pair(64LL << 48, (64LL << 48) + r.s_half);
    t_shifted = shifted_pair(r.t_origin, r.t_origin + r.t_half);
    s_left = 64LL << 48;
    t_left = r.t_origin;
    one(5, std::true_type{});
    for (int i = 6; i < 10; ++i)
        one(i, std::false_type{});
}

// Rows where no pair reaches below zero, the most, without asking pair by pair.
template <int K, int dir>
static void pairs_of_row(unsigned char *out, const unsigned char *padded, const row_plan &r)
{
    if (r.low == 0 && r.high == 10)
        pairs_of_row<K, dir, true>(out, padded, r);
    else
        pairs_of_row<K, dir, false>(out, padded, r);
}

// Bounds on S within which a pair's coordinates are surely not negative: 2^-20, far beyond the
// estimates' errors.
static constexpr long long clear_of_zero = 1LL << 28;

// The rows the pairs take. A half's columns, counted from its first, reach 1 + 15 * row_scale
// at most: within the 16 bytes of its window, and A (2^28 a unit) within 32 bits. Its texture
// rows number 1 + ceil(15 |row_bend|): at most the 5 of draw_row, reaching no further than the
// padded rows.
static constexpr double least_scale = 0x1p-6;
static constexpr double most_scale = 0.85;
static constexpr double most_spread = 4.0;
static_assert(1 + 15 * most_scale < 16 && (1 + 15 * most_scale) * unit < 0x1p32,
              "a half's columns fit its window and A its 32 bits");
static_assert(1 + most_spread <= 5 && most_spread <= pad_rows, "a half's rows fit K and the padding");

// A row's values and offsets, and which pairs may reach below zero. False for a row outside
// the bounds the pairs need.
static bool plan_row(row_plan &r, float row_v, float row_taper, float row_bend)
{
    r.row_v = row_v;
    r.row_taper = row_taper;
    r.row_bend = row_bend;
    r.scale = r.row_taper + 0.4;
    const double bend_d = r.row_bend;
    const double spread = 15.0 * std::fabs(bend_d);
    // Outside these bounds (far beyond the loop's coefficients) a half's columns or rows would
    // not fit its window: such a row is drawn pixel by pixel.
    if (!(r.scale >= least_scale && r.scale <= most_scale && spread <= most_spread))
        return false;
    offsets(static_cast<long long>(r.scale * 0x1p44), r.offset_u);
    offsets(static_cast<long long>(bend_d * 0x1p44), r.offset_v);
    r.s_start = static_cast<long long>((64.0 - 160.0 * r.scale) * 0x1p48);
    r.s_half = static_cast<long long>(r.scale * 0x1p52);
    r.t_start = static_cast<long long>((static_cast<double>(row_v) - 160.0 * bend_d) * 0x1p48);
    r.t_half = static_cast<long long>(bend_d * 0x1p52);
    r.t_origin = static_cast<long long>(static_cast<double>(row_v) * 0x1p48);
    r.row_k = static_cast<int>(row_v);
    r.v_whole = static_cast<float>(r.row_k) == row_v;

    // The pairs that may reach below zero: s rises, so they come first (and only before x = 0,
    // where s is 64); t's come first or last. S at a pair's start and end bounds its pixels'.
    r.low = 0;
    r.high = 10;
    if (r.s_start < clear_of_zero)
        for (int i = 0; i < 5; ++i)
            r.low += r.s_start + 2 * i * r.s_half < clear_of_zero;
    if (r.row_bend > 0 && r.t_start < clear_of_zero) {
        int t_low = 0;
        for (int i = 0; i < 10; ++i)
            t_low += r.t_start + 2 * i * r.t_half < clear_of_zero;
        r.low = r.low > t_low ? r.low : t_low;
    } else if (r.row_bend < 0 && r.t_start + 20 * r.t_half < clear_of_zero) {
        for (int i = 0; i < 10; ++i)
            r.high -= r.t_start + 2 * (i + 1) * r.t_half < clear_of_zero;
    }

    r.k = 1;
    if (r.row_bend != 0) {
        const int whole = static_cast<int>(spread);
        r.k = 1 + whole + (whole < spread);
    }
    if (r.k == 2 && r.row_bend > 0)
        for (__m256i &offset : r.offset_v)
            offset = _mm256_sub_epi32(offset, _mm256_set1_epi32(static_cast<int>(unit)));
    return true;
}

static void draw_row(unsigned char *out, const unsigned char *padded, const row_plan &r)
{
    const bool falling = r.row_bend < 0;
    switch (r.k) {
    case 1:
        pairs_of_row<1, 1>(out, padded, r);
        break;
    case 2:
        falling ? pairs_of_row<2, -1>(out, padded, r) : pairs_of_row<2, 1>(out, padded, r);
        break;
    case 3:
        falling ? pairs_of_row<3, -1>(out, padded, r) : pairs_of_row<3, 1>(out, padded, r);
        break;
    case 4:
        falling ? pairs_of_row<4, -1>(out, padded, r) : pairs_of_row<4, 1>(out, padded, r);
        break;
    default:
        falling ? pairs_of_row<5, -1>(out, padded, r) : pairs_of_row<5, 1>(out, padded, r);
        break;
    }
}

static constexpr int batch_rows = 4;

void draw_frame_lanes(unsigned char *out, float taper, float bend)
{
    alignas(32) unsigned char padded[padded_bytes];
    pad_texture(padded);
    // The rows are planned a few at a time ahead of drawing them, so that the planning, a chain
    // of dependent steps, overlaps from row to row instead of holding up each row's pairs.
    // The rows' stored values first, in loops of their own where they overlap: row_v comes
    // from the extended arithmetic, which is slow to hand its result to the vector registers.
    // y times a float is exact in double, so rounding it to float gives the stored value.
    float row_vs[200];
    float row_tapers[200];
    float row_bends[200];
    for (int y = -100; y < 100; ++y)
        row_vs[y + 100] = row_v_of(y);
    for (int y = -100; y < 100; ++y) {
        row_tapers[y + 100] = row_taper_of<double>(y, taper);
        row_bends[y + 100] = row_bend_of<double>(y, bend);
    }
    row_plan plans[batch_rows];
    bool planned[batch_rows];
    for (int y0 = -100; y0 < 100; y0 += batch_rows) {
        for (int i = 0; i < batch_rows; ++i)
            planned[i] = plan_row(plans[i], row_vs[y0 + 100 + i], row_tapers[y0 + 100 + i],
                                  row_bends[y0 + 100 + i]);
        for (int i = 0; i < batch_rows; ++i, out += 320) {
            if (planned[i])
                draw_row(out, padded, plans[i]);
            else
                exact_pixels(out, plans[i], -160, 320);
        }
    }
}
