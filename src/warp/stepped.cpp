// draw_frame for the DOS program: each row stepped from its exact start by two 32-bit
// accumulators, four 386 instructions a pixel on most pixels, with the texture tiled into a
// 64 KB segment of its own so that the texel's column and row are two byte registers.
//
// Why this gives every pixel the extended result
//
// For a row, K = row_taper + 0.4 in units of 2^-54 and S(x) = 64 * 2^54 + x * K are exact
// integers whenever row_taper has no bits below 2^-54 (|row_taper| < 1/2: K has at most 54
// significant bits, x * K at most 62 and S at most 62), and then S(x) / 2^54 is the extended s
// itself: the sum, the product and the addition of 64 all fit a 64-bit significand, so none
// rounds. Likewise D = row_bend and V = row_v in units of 2^-48 and T(x) = V + x * D, with t,
// whenever neither has bits below 2^-48 (|t| < 2^9: 57 bits). Where they have, the fixed point is
// still within 2^-46 of the extended value.
//
// The accumulator for s holds A(x) = floor((S(x) + B * 2^22) / 2^22) mod 2^32 for a band
// B = 512 (2^-23 of a texel), and the byte register for the column floor((S(x) + B * 2^22) /
// 2^54) mod 256: the fraction and the whole part of s + B / 2^32. The row starts at x = -161 and
// each pixel adds floor(K / 2^22), whose carry steps the column: after j steps the accumulator is
// less than j + 1 units (of 2^-32) below s + B / 2^32, never above, and j <= 320 < B - 2. A carry
// into whole number n at pixel x tells the first pixel with s + B / 2^32 >= n; when the fraction
// is then 2B or more, s lies at least B - 321 units above n, and below n + 1 by as much, since
// until the next carry the accumulator stays below n + 1 - B / 2^32: s is no integer and its
// floor is the column held. Otherwise the pixel is recorded as near. A step of more than 2B units
// keeps the next pixel clear of the band, so no other pixel lies within B of n. t is stepped the
// same way, by adding when row_bend is positive and by subtracting (and the band below, B taken
// off) when it is negative; a row with row_bend zero has t = row_v at every pixel.
//
// A coordinate truncates to its floor when it is not negative and to its floor plus one when it
// is negative and not an integer. The tiled texture holds both: column c of its 256 holds texture
// column c mod 128 for c below 192 and (c + 1) mod 128 for 192 and above, which are the floors
// -64 to -1; rows the same. So a row whose coordinates stay within -63 and 191 needs no sign of
// its own, and the integers, where the two rules differ, are all near pixels.
//
// A near pixel gets its coordinates again from S and T when they are exact, truncated as
// integers; otherwise from the extended arithmetic itself. Rows outside these bounds (slopes
// of 1/2 or more, slopes below 2^-22, coordinates beyond -63 to 191) are drawn by the plain loop
// in extended arithmetic. row_taper and row_bend come from the product y * f of two integers,
// exact, rounded once to float; row_v from a table made at the first frame.

#include "morvale.h"
#include "picture/picture.h"
#include "platform/frame_buffer.h"
#include "warp/draw_frame.h"
#include "warp/exact.h"
#include "warp/reference.h"

#include <stdint.h>

namespace {

constexpr uint32_t band = 512;
constexpr int64_t point_four_54 = 0x1999999999999A;  // the double 0.4 in units of 2^-54, exactly

float row_vs[200];
bool prepared;

// |value| * 2^bits toward zero, with value's sign; `exact` clear when bits below 2^-bits are
// lost. For |value| below 2^(62 - bits).
int64_t fixed_point(float value, int bits, bool &exact)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, value);
    const int field = static_cast<int>((pattern >> 23) & 0xff);
    const int64_t significand = field != 0 ? (pattern & 0x7fffff) | 0x800000 : pattern & 0x7fffff;
    const int shift = (field != 0 ? field : 1) - 150 + bits;
    int64_t magnitude = 0;
    exact = true;
    if (shift >= 0) {
        magnitude = significand << shift;
    } else if (shift > -32) {
        magnitude = significand >> -shift;
        exact = (significand & ((int64_t(1) << -shift) - 1)) == 0;
    } else {
        exact = significand == 0;
    }
    return pattern >> 31 ? -magnitude : magnitude;
}

// y * f rounded once to float, ties to even: the product of |y| < 2^7 and the 24-bit
// significand is exact in an integer. Subnormal f goes through the extended type.
float row_product(int y, float f)
{
    const uint32_t pattern = __builtin_bit_cast(uint32_t, f);
    const uint32_t field = (pattern >> 23) & 0xff;
    const uint32_t sign = (pattern ^ (y < 0 ? 0x80000000u : 0)) & 0x80000000u;
    if (y == 0 || (pattern << 1) == 0)
        return __builtin_bit_cast(float, sign);
    if (field == 0 || field >= 0xf0)
        return static_cast<float>(wide(y) * wide(f));
    const uint32_t product = ((pattern & 0x7fffff) | 0x800000) * static_cast<uint32_t>(y < 0 ? -y : y);
    const int shift = 8 - __builtin_clz(product);  // bits beyond 24: 0 to 7
    uint32_t kept = product >> shift;
    const uint32_t rest = product - (kept << shift);
    const uint32_t half = shift > 0 ? uint32_t(1) << (shift - 1) : 1;
    if (shift > 0 && (rest > half || (rest == half && (kept & 1))))
        ++kept;
    // kept's leading bit adds one to the exponent field; a carry to 2^24 adds one more.
    return __builtin_bit_cast(float, sign | (((field + shift - 1) << 23) + kept));
}

// The texture tiled 2 x 2 into the 64 KB segment after the program's, which GS then points at;
// the columns and rows 192 to 255 one further on, for the floors below zero.
void prepare()
{
    asm volatile("movw %%cs, %%ax\n\taddw $0x1000, %%ax\n\tmovw %%ax, %%gs" : : : "eax");
    for (int r = 0; r < 256; ++r) {
        const unsigned char *row = texture + ((r + (r >= 192)) & 127) * 128;
        for (int c = 0; c < 256; ++c) {
            const unsigned char texel = row[(c + (c >= 192)) & 127];
            asm volatile("movb %0, %%gs:(%1)" : : "q"(texel), "r"(r << 8 | c));
        }
    }
    for (int y = -100; y < 100; ++y)
        row_vs[y + 100] = row_v_of<wide>(y);
    prepared = true;
}

// A fixed-point coordinate truncated toward zero, modulo 128.
uint32_t truncated(int64_t value, int bits)
{
    const int64_t whole = value >= 0 ? value >> bits : -(-value >> bits);
    return static_cast<uint32_t>(whole) & 127;
}

// The pixels the row's loop found near an integer: their offsets in the frame buffer's segment.
uint16_t near_pixels[1024];
uint32_t near_count;
uint32_t saved_stack;
uint32_t v_step;
uint32_t row_end;

enum class slope { flat, rising, falling };

// One row's pixels from the accumulators. Eight pixels a turn, two to each word stored.
#define MORVALE_STR2(x) #x
#define MORVALE_STR(x) MORVALE_STR2(x)
#define NEAR_BAND MORVALE_STR(1024)
// Records the current pixel, at DI + offset, on the stack; those of t with their bits inverted,
// which puts them outside the row (the frame buffer's offsets lie between 10h and FA0Fh).
#define RECORD_U(offset) "addw $" #offset ", %%di\n\tpushw %%di\n\tsubw $" #offset ", %%di\n\t"
#define RECORD_V(offset)                                                                 \
    "addw $" #offset ", %%di\n\tnotw %%di\n\tpushw %%di\n\tnotw %%di\n\tsubw $" #offset ", %%di\n\t"
#define STEP_U(offset)                                                                   \
    "addl %%edx, %%ecx\n\t"                                                              \
    "jnc 1f\n\t"                                                                         \
    "incb %%bl\n\t"                                                                      \
    "cmpl $" NEAR_BAND ", %%ecx\n\t"                                                     \
    "jae 1f\n\t" RECORD_U(offset) "1:\n\t"
#define STEP_V_RISING(offset)                                                            \
    "addl %[dv], %%esi\n\t"                                                              \
    "jnc 2f\n\t"                                                                         \
    "incb %%bh\n\t"                                                                      \
    "cmpl $" NEAR_BAND ", %%esi\n\t"                                                     \
    "jae 2f\n\t" RECORD_V(offset) "2:\n\t"
#define STEP_V_FALLING(offset)                                                           \
    "subl %[dv], %%esi\n\t"                                                              \
    "jnc 2f\n\t"                                                                         \
    "decb %%bh\n\t"                                                                      \
    "cmpl $-" NEAR_BAND ", %%esi\n\t"                                                    \
    "jb 2f\n\t" RECORD_V(offset) "2:\n\t"
#define STEP_V_FLAT(offset)
// Two pixels, at DI + first and DI + second, into one word.
#define PAIR(step_v, first, second)                                                      \
    STEP_U(first) step_v(first) "movb %%gs:(%%bx), %%al\n\t"                             \
    STEP_U(second) step_v(second) "movb %%gs:(%%bx), %%ah\n\t"                           \
    "movw %%ax, %%fs:" #first "(%%edi)\n\t"
// The near pixels go onto the stack, one push each, and are copied to near_pixels after the row.
#define ROW_LOOP(step_v)                                                                 \
    "movl %%esp, %[saved]\n\t"                                                           \
    "3:\n\t" PAIR(step_v, 0, 1) PAIR(step_v, 2, 3) PAIR(step_v, 4, 5) PAIR(step_v, 6, 7)  \
    "addl $8, %%edi\n\t"                                                                 \
    "cmpl %[end], %%edi\n\t"                                                             \
    "jb 3b\n\t"                                                                          \
    "movl %[saved], %%ecx\n\t"                                                           \
    "subl %%esp, %%ecx\n\t"                                                              \
    "shrl $1, %%ecx\n\t"                                                                 \
    "movl %%ecx, %[count]\n\t"                                                           \
    "movl %%esp, %%esi\n\t"                                                              \
    "leal %[list], %%edi\n\t"                                                            \
    "rep movsw\n\t"                                                                      \
    "movl %[saved], %%esp\n\t"

template <slope v>
void step_row(uint32_t u, uint32_t du, uint32_t t, uint32_t index, unsigned char *out)
{
    uint32_t at = reinterpret_cast<uint32_t>(out);
    row_end = at + 320;
#define OPERANDS                                                                          \
    : "+c"(u), "+S"(t), "+D"(at), "+b"(index)                                            \
    : "d"(du), [dv] "m"(v_step), [end] "m"(row_end), [saved] "m"(saved_stack),           \
      [count] "m"(near_count), [list] "m"(near_pixels)                                   \
    : "eax", "cc", "memory"
    if constexpr (v == slope::flat)
        asm volatile(ROW_LOOP(STEP_V_FLAT) OPERANDS);
    else if constexpr (v == slope::rising)
        asm volatile(ROW_LOOP(STEP_V_RISING) OPERANDS);
    else
        asm volatile(ROW_LOOP(STEP_V_FALLING) OPERANDS);
#undef OPERANDS
}

// One row by the accumulators, its near pixels settled; false for a row beyond their bounds.
bool stepped_row(float row_taper, float row_bend, float row_v, unsigned char *out)
{
    constexpr int64_t one_54 = int64_t(1) << 54, one_48 = int64_t(1) << 48;
    if (((__builtin_bit_cast(uint32_t, row_taper) >> 23) & 0xff) >= 126 ||
        ((__builtin_bit_cast(uint32_t, row_bend) >> 23) & 0xff) >= 126)
        return false;  // |row_taper| or |row_bend| of 1/2 or more, or not a number
    bool s_exact, d_exact, v_exact;
    const int64_t k = fixed_point(row_taper, 54, s_exact) + point_four_54;
    const int64_t s_origin = 64 * one_54;
    const int64_t s_first = s_origin - 161 * k;  // S at x = -161, a step before the row
    if (k <= int64_t(2 * band) << 22 || s_first + k < -63 * one_54 || s_origin + 159 * k >= 191 * one_54)
        return false;
    const int64_t d = fixed_point(row_bend, 48, d_exact);
    const int64_t t_origin = fixed_point(row_v, 48, v_exact);
    const int64_t t_first = t_origin - 161 * d;
    const int64_t t_last = t_origin + 159 * d;
    const bool flat = (__builtin_bit_cast(uint32_t, row_bend) << 1) == 0;
    const int64_t magnitude = d < 0 ? -d : d;
    if (!flat && (magnitude <= int64_t(2 * band) << 16 || t_first + d < -63 * one_48 ||
                  t_first + d >= 191 * one_48 || t_last < -63 * one_48 || t_last >= 191 * one_48))
        return false;
    bool ignored;
    const uint32_t flat_row = static_cast<uint32_t>(fixed_point(row_v, 0, ignored)) & 127;

    const int64_t u_start = s_first + (int64_t(band) << 22);
    const uint32_t u = static_cast<uint32_t>(u_start >> 22);
    const uint32_t du = static_cast<uint32_t>(k >> 22);
    uint32_t index = static_cast<uint32_t>(u_start >> 54) & 0xff;
    if (flat) {
        index |= flat_row << 8;
        step_row<slope::flat>(u, du, 0, index, out);
    } else {
        const int64_t t_start = t_first + (d > 0 ? int64_t(band) << 16 : -(int64_t(band) << 16));
        index |= (static_cast<uint32_t>(t_start >> 48) & 0xff) << 8;
        v_step = static_cast<uint32_t>(magnitude >> 16);
        if (d > 0)
            step_row<slope::rising>(u, du, static_cast<uint32_t>(t_start >> 16), index, out);
        else
            step_row<slope::falling>(u, du, static_cast<uint32_t>(t_start >> 16), index, out);
    }

    const uint32_t row_at = reinterpret_cast<uint32_t>(out);
    for (uint32_t i = 0; i < near_count; ++i) {
        uint32_t at = near_pixels[i];
        if (at - row_at >= 320)
            at = ~at & 0xffff;  // a pixel near an integer in t
        const int x = static_cast<int>(at - row_at) - 160;
        const uint32_t column = s_exact ? truncated(s_origin + x * k, 54)
                                        : exact_trunc(exact_s(exact_row_scale<wide>(row_taper), x)) & 127;
        const uint32_t row = flat ? flat_row
                             : d_exact && v_exact ? truncated(t_origin + x * d, 48)
                                                  : exact_trunc(exact_t<wide>(row_bend, row_v, x)) & 127;
        put_pixel(out + x + 160, texture[row << 7 | column]);
    }
    return true;
}

}  // namespace

void draw_frame()
{
    if (!prepared)
        prepare();
    unsigned char *out = screen;
    for (int y = -100; y < 100; ++y, out += 320) {
        const float row_taper = row_product(y, taper), row_bend = row_product(y, bend);
        const float row_v = row_vs[y + 100];
        if (!stepped_row(row_taper, row_bend, row_v, out))
            reference_row<wide>(row_taper, row_bend, row_v, out);
    }
}
