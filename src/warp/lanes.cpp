#include "warp/lanes.h"

#include "picture/picture.h"
#include "warp/exact.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

// Why this gives every pixel the x87 result
//
// Each row is cut into 20 lanes of 16 pixels. For a lane starting at x0, with K0 = floor of an
// estimate of s(x0) and phase = its fraction in units of 2^-27 (rounded down), pixel j gets
//     A(j) = phase + round(j * row_scale * 2^27) + 1.
// The exact extended s(x0 + j), less K0, in those units, lies within A(j) - 1.51 and
// A(j) + 0.51: the phase is at most one unit low, the rounded offset half a unit either way, and
// the estimate of s(x0) and the extended roundings (2^-56) add less than a hundredth. So when A(j) mod 2^27 is 2 or more, s(x0 + j) is not an integer and its
// floor is K0 + A(j) / 2^27. t is done the same way with row_bend in place of row_scale, in
// units of 1/4096. The lanes' s(x0) and t(x0) step across the row in 64-bit fixed point
// (2^-48 and 2^-40) from double estimates at x = -160, less than 2^-43 and 2^-36 off. A non-integer coordinate truncates to its floor, plus one when the floor is
// negative. A pixel whose A lies below 2 modulo the unit (a coordinate within 2^-26 or 2^-11
// of an integer) is settled on its own: from a double estimate when that is more than 2^-30
// from an integer (its error is below 2^-44), otherwise from the extended value itself. The
// pixel x = 0 has s = 64 and t = row_v exactly, and needs neither.

static constexpr int pad_rows = 4;             // rows of wrap-around above and below
static constexpr int pad_stride = 128 + 16;    // a row and the first 16 texels again
static constexpr int padded_bytes = (128 + 2 * pad_rows) * pad_stride;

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

// One row's values, and the offsets of the pixels of a lane from its first.
struct row_lanes {
    float row_taper;
    float row_bend;
    float row_v;
    double scale;       // row_scale to double precision
    __m256i offset_u0;  // round(j * row_scale * 2^27) + 1 for j = 0-3 and 8-11
    __m256i offset_u1;  // and for j = 4-7 and 12-15, so that packing puts them in order
    __m256i offset_v;   // round(j * row_bend * 4096) + 1, j = 0..15
};

// A lane's own values: the phases (A without the offsets), minus the floors of s(x0) and t(x0)
// (below which a coordinate is negative), and where its first texel window starts.
struct lane_start {
    int phase_u;
    int below_u;   // -floor s(x0)
    int phase_v;   // less 4096 where t(x0) truncates up, so that A counts from trunc t(x0)
    int below_v;   // -trunc t(x0)
    int window;    // padded-texture offset of (trunc t(x0), floor s(x0))
};

// The truncated coordinate at x, from a double estimate where that decides it.
static int coordinate_s(const row_lanes &r, int x)
{
    const double estimate = r.scale * x + 64.0;
    if (std::fabs(estimate - std::nearbyint(estimate)) > 0x1p-30)
        return static_cast<int>(estimate);
    return exact_trunc(exact_s(exact_row_scale(r.row_taper), x));
}

static int coordinate_t(const row_lanes &r, int x)
{
    const double estimate = static_cast<double>(x) * r.row_bend + r.row_v;
    if (std::fabs(estimate - std::nearbyint(estimate)) > 0x1p-30)
        return static_cast<int>(estimate);
    return exact_trunc(exact_t(r.row_bend, r.row_v, x));
}

[[gnu::noinline]] static void exact_pixels(unsigned char *out, const row_lanes &r, int x0, int n)
{
    for (int x = x0; x < x0 + n; ++x) {
        const int u = coordinate_s(r, x) & 127;
        const int v = coordinate_t(r, x) & 127;
        *out++ = texture[v * 128 + u];
    }
}

static constexpr int unit_u = 1 << 27;
static constexpr int unit_v = 1 << 12;

// The pixels of lane i whose coordinates lie too near an integer for A: each is settled on its
// own and written into columns and rows. False when the lane's windows do not hold what they
// then show (its first pixel was one of them, and the lane's floor or row came out one off).
[[gnu::noinline]] static bool settle(const row_lanes &r, const lane_start &l, int i, int k,
                                     int dir, bool origin, short *columns, short *rows)
{
    alignas(32) int offsets_u[16];
    alignas(32) short offsets_v[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets_u), r.offset_u0);
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets_u + 8), r.offset_u1);
    _mm256_store_si256(reinterpret_cast<__m256i *>(offsets_v), r.offset_v);
    const int x0 = -160 + 16 * i;
    const int floor_s = -l.below_u;
    const int trunc_t = -l.below_v;
    for (int j = origin ? 1 : 0; j < 16; ++j) {
        // offsets_u holds j = 0-3, 8-11, 4-7, 12-15.
        const int a_u = l.phase_u + offsets_u[(j & 3) | ((j & 4) << 1) | ((j & 8) >> 1)];
        if ((a_u & (unit_u - 1)) < 2)
            columns[j] = static_cast<short>(coordinate_s(r, x0 + j) - floor_s);
        const int a_v = l.phase_v + offsets_v[j];
        if (k > 1 && (a_v & (unit_v - 1)) < 2)
            rows[j] = static_cast<short>(coordinate_t(r, x0 + j) - trunc_t);
    }
    const int lowest_row = dir > 0 ? 0 : 1 - k;
    for (int j = 0; j < 16; ++j)
        if (columns[j] < 0 || columns[j] > 15 || rows[j] < lowest_row ||
            rows[j] > lowest_row + k - 1)
            return false;
    return true;
}

// The offsets of the row's lanes.
static void prepare_row(row_lanes &r)
{
    const __m256d u_step = _mm256_set1_pd(r.scale * unit_u);
    const __m256d steps = _mm256_setr_pd(0, 1, 2, 3);
    const __m256i one32 = _mm256_set1_epi32(1);
    const auto u_offsets = [&](double first, double second) {
        const __m128i low = _mm256_cvtpd_epi32(
            _mm256_mul_pd(_mm256_add_pd(steps, _mm256_set1_pd(first)), u_step));
        const __m128i high = _mm256_cvtpd_epi32(
            _mm256_mul_pd(_mm256_add_pd(steps, _mm256_set1_pd(second)), u_step));
        return _mm256_add_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1),
                                one32);
    };
    r.offset_u0 = u_offsets(0, 8);
    r.offset_u1 = u_offsets(4, 12);

    const __m256 steps_low = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 steps_high = _mm256_setr_ps(8, 9, 10, 11, 12, 13, 14, 15);
    const __m256 v_step = _mm256_set1_ps(r.row_bend * 4096.0f);
    const __m256i v_words = _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(steps_low, v_step)),
                                               _mm256_cvtps_epi32(_mm256_mul_ps(steps_high, v_step)));
    r.offset_v = _mm256_add_epi16(_mm256_permute4x64_epi64(v_words, 0xd8), _mm256_set1_epi16(1));

}

// The lane at s(x0) and t(x0), in fixed point with 48 and 40 fraction bits.
static lane_start start_lane(long long s_fixed, long long t_fixed)
{
    lane_start l;
    const int s_floor = static_cast<int>(s_fixed >> 48);
    l.phase_u = static_cast<int>((s_fixed >> 21) & (unit_u - 1));
    l.below_u = -s_floor;
    const int t_floor = static_cast<int>(t_fixed >> 40);
    const long long t_fraction = t_fixed & ((1LL << 40) - 1);
    const int up = t_floor < 0 && t_fraction != 0;  // negative, not whole: truncates up
    l.phase_v = static_cast<int>(t_fraction >> 28) - (up << 12);
    l.below_v = -t_floor - up;
    const int row = ((t_floor + up) & 127) + pad_rows;
    l.window = row * pad_stride + (s_floor & 127);
    return l;
}

// One lane of 16 pixels. K texture rows at most meet in it, following one another in the
// direction `dir`; `fix_u` and `fix_v` where a coordinate may be negative; `origin` for x0 = 0.
template <int K, int dir, bool fix_v, bool fix_u, bool origin>
[[gnu::always_inline]] static inline void lane(unsigned char *out, const unsigned char *padded,
                                               const row_lanes &r, int i, long long s_fixed,
                                               long long t_fixed)
{
    const lane_start l = start_lane(s_fixed, t_fixed);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i first32 = _mm256_setr_epi32(-1, 0, 0, 0, 0, 0, 0, 0);
    const __m256i first16 = _mm256_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i near_u = _mm256_set1_epi32(unit_u - 2);
    const __m256i near_v = _mm256_set1_epi16(unit_v - 2);

    const __m256i phase_u = _mm256_set1_epi32(l.phase_u);
    const __m256i a_u0 = _mm256_add_epi32(phase_u, r.offset_u0);
    const __m256i a_u1 = _mm256_add_epi32(phase_u, r.offset_u1);
    __m256i fraction_u0 = _mm256_and_si256(a_u0, near_u);
    if (origin)
        fraction_u0 = _mm256_or_si256(fraction_u0, first32);
    __m256i undecided = _mm256_or_si256(_mm256_cmpeq_epi32(fraction_u0, zero),
                                        _mm256_cmpeq_epi32(_mm256_and_si256(a_u1, near_u), zero));
    __m256i u = _mm256_packus_epi32(_mm256_srli_epi32(a_u0, 27), _mm256_srli_epi32(a_u1, 27));
    if (fix_u)
        u = _mm256_sub_epi16(u, _mm256_cmpgt_epi16(
                                    _mm256_set1_epi16(static_cast<short>(l.below_u)), u));
    __m256i v = zero;
    if (K > 1) {
        const __m256i a_v = _mm256_add_epi16(
            _mm256_set1_epi16(static_cast<short>(l.phase_v)), r.offset_v);
        __m256i fraction_v = _mm256_and_si256(a_v, near_v);
        if (origin)
            fraction_v = _mm256_or_si256(fraction_v, first16);
        undecided = _mm256_or_si256(undecided, _mm256_cmpeq_epi16(fraction_v, zero));
        v = _mm256_srai_epi16(a_v, 12);
        if (fix_v)
            v = _mm256_sub_epi16(v, _mm256_cmpgt_epi16(
                                        _mm256_set1_epi16(static_cast<short>(l.below_v)), v));
        if (origin)
            v = _mm256_andnot_si256(first16, v);
    }
    if (!_mm256_testz_si256(undecided, undecided)) [[unlikely]] {
        alignas(32) short columns[16];
        alignas(32) short rows[16];
        _mm256_store_si256(reinterpret_cast<__m256i *>(columns), u);
        _mm256_store_si256(reinterpret_cast<__m256i *>(rows), v);
        if (!settle(r, l, i, K, dir, origin, columns, rows)) {
            exact_pixels(out, r, -160 + 16 * i, 16);
            return;
        }
        u = _mm256_load_si256(reinterpret_cast<const __m256i *>(columns));
        v = _mm256_load_si256(reinterpret_cast<const __m256i *>(rows));
    }

    // u is now the column of each pixel counted from floor s(x0); v its row from trunc t(x0).
    const __m128i columns = _mm_packus_epi16(_mm256_castsi256_si128(u),
                                             _mm256_extracti128_si256(u, 1));
    const unsigned char *window = padded + l.window;
    __m128i pixels = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(window)), columns);
    if constexpr (K > 1) {
        const __m128i rows = _mm_packs_epi16(_mm256_castsi256_si128(v),
                                             _mm256_extracti128_si256(v, 1));
        for (int m = 1; m < K; ++m) {
            const __m128i next = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + dir * m * pad_stride)),
                columns);
            const __m128i take = dir > 0
                                     ? _mm_cmpgt_epi8(rows, _mm_set1_epi8(static_cast<char>(m - 1)))
                                     : _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(1 - m)), rows);
            pixels = _mm_blendv_epi8(pixels, next, take);
        }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), pixels);
}

// Lanes 0 to 5 (x < -64) are the only ones where s can be negative: row_scale is below 0.85.
// The lane at x = 0 starts from its exact values, s = 64 and t = row_v.
template <int K, int dir, bool fix_v>
static void lanes_of_row(unsigned char *out, const unsigned char *padded, const row_lanes &r,
                         long long s_fixed, long long s_step, long long t_fixed, long long t_step)
{
    for (int i = 0; i < 6; ++i, s_fixed += s_step, t_fixed += t_step)
        lane<K, dir, fix_v, true, false>(out + 16 * i, padded, r, i, s_fixed, t_fixed);
    for (int i = 6; i < 10; ++i, s_fixed += s_step, t_fixed += t_step)
        lane<K, dir, fix_v, false, false>(out + 16 * i, padded, r, i, s_fixed, t_fixed);
    lane<K, dir, fix_v, false, true>(out + 160, padded, r, 10, 64LL << 48,
                                     std::llrint(std::ldexp(static_cast<double>(r.row_v), 40)));
    s_fixed += s_step;
    t_fixed += t_step;
    for (int i = 11; i < 20; ++i, s_fixed += s_step, t_fixed += t_step)
        lane<K, dir, fix_v, false, false>(out + 16 * i, padded, r, i, s_fixed, t_fixed);
}

template <int K>
static void lanes_of_row(unsigned char *out, const unsigned char *padded, const row_lanes &r,
                         bool falling, bool fix_v, const long long *fixed)
{
    if (falling) {
        if (fix_v)
            lanes_of_row<K, -1, true>(out, padded, r, fixed[0], fixed[1], fixed[2], fixed[3]);
        else
            lanes_of_row<K, -1, false>(out, padded, r, fixed[0], fixed[1], fixed[2], fixed[3]);
    } else {
        if (fix_v)
            lanes_of_row<K, 1, true>(out, padded, r, fixed[0], fixed[1], fixed[2], fixed[3]);
        else
            lanes_of_row<K, 1, false>(out, padded, r, fixed[0], fixed[1], fixed[2], fixed[3]);
    }
}

void draw_frame_lanes(unsigned char *out, float taper, float bend)
{
    alignas(32) unsigned char padded[padded_bytes];
    pad_texture(padded);
    row_lanes r;
    for (int y = -100; y < 100; ++y, out += 320) {
        // y times a float is exact in double, so rounding it to float gives the stored value.
        r.row_v = row_v_of(y);
        r.row_taper = static_cast<float>(y * static_cast<double>(taper));
        r.row_bend = static_cast<float>(y * static_cast<double>(bend));
        r.scale = r.row_taper + 0.4;
        const double spread = 15.0 * std::fabs(static_cast<double>(r.row_bend));
        // Outside these bounds (far beyond the loop's coefficients) a lane's columns or rows
        // would not fit its window: such a row is drawn pixel by pixel.
        if (!(r.scale >= 0x1p-6 && r.scale <= 0.85 && spread <= 4.0)) {
            exact_pixels(out, r, -160, 320);
            continue;
        }
        prepare_row(r);
        // s and t at x = -160 and their steps from lane to lane, in fixed point.
        const long long fixed[4] = {
            std::llrint((r.scale * -160.0 + 64.0) * 0x1p48), std::llrint(r.scale * 0x1p52),
            std::llrint((-160.0 * r.row_bend + r.row_v) * 0x1p40),
            std::llrint(static_cast<double>(r.row_bend) * 0x1p44)};
        // The rows a lane meets: t moves by 15 row_bend across it.
        const int k = r.row_bend == 0 ? 1 : 1 + static_cast<int>(std::ceil(spread));
        const bool falling = r.row_bend < 0;
        const bool fix_v = r.row_v - 160.0 * std::fabs(static_cast<double>(r.row_bend)) < 1.0;
        switch (k) {
        case 1:
            lanes_of_row<1, 1, false>(out, padded, r, fixed[0], fixed[1], fixed[2], fixed[3]);
            break;
        case 2:
            lanes_of_row<2>(out, padded, r, falling, fix_v, fixed);
            break;
        case 3:
            lanes_of_row<3>(out, padded, r, falling, fix_v, fixed);
            break;
        case 4:
            lanes_of_row<4>(out, padded, r, falling, fix_v, fixed);
            break;
        default:
            lanes_of_row<5>(out, padded, r, falling, fix_v, fixed);
            break;
        }
    }
}
