// draw_frame for the DOS program: each row stepped from its exact start by two 32-bit
// accumulators, about six 386 instructions a pixel, with the texture tiled into a 64 KB segment
// of its own so that a texel's column and row are two byte registers.
//
// Why this gives every pixel the extended result: the window argument of docs/renderers.md, at a
// width of 2^-32 (the accumulator), with errors of 81 units either way about s + B and a band
// of 2B.
//
// For a row, K = row_taper + 0.4 in units of 2^-54 and S(x) = 64 * 2^54 + x * K are exact
// integers whenever row_taper has no bits below 2^-54 (|row_taper| < 1/2: K has at most 54
// significant bits, x * K at most 62 and S at most 62), and then S(x) / 2^54 is the extended s
// itself: the sum, the product and the addition of 64 all fit a 64-bit significand, so none
// rounds. Likewise D = row_bend and V = row_v in units of 2^-48 and T(x) = V + x * D, with t,
// whenever neither has bits below 2^-48 (|t| < 2^9: 57 bits). Where they have, the fixed point is
// still within 2^-46 of the extended value, far less than the unit below.
//
// A row is two runs of 160 pixels, x = -160 to -1 and 0 to 159, each started a step before its
// first pixel (x = -161, x = -1) from S there. With a band B = 128 units of 2^-32 (2^-25 of a
// texel), the accumulator for s starts at floor((S + B * 2^22) / 2^22) mod 2^32 and the byte
// register for the column at floor((S + B * 2^22) / 2^54) mod 256: the fraction and the whole
// part of s + B / 2^32. Each pixel adds round(K / 2^22), whose carry steps the column. After
// j <= 160 steps the accumulator is within 1 + j / 2 <= 81 units of s + B / 2^32: the start is
// cut by less than a unit, each step rounded by half a unit at most. A carry into whole number n
// at pixel x tells the first pixel with accumulator at or above n. When its fraction is then 2B
// or more, s lies more than B - 81 units above n; until the next carry the accumulator stays
// below n + 1, so s stays more than B - 81 units below n + 1: s is no integer and its floor is
// the column held. Otherwise the pixel is recorded as near. A step of 2B units or more (a slope
// above 2^-24) takes the next pixel past the band, so every pixel within B - 81 of an integer is
// the one that carries into it and is recorded. t is stepped the same way, by adding when
// row_bend is positive and, when it is negative, by subtracting, the band taken off instead and a
// borrow stepping the row down; a row with row_bend zero has t = row_v at every pixel.
//
// t moves slowly: its eight steps at once, where they fit in 32 bits (|row_bend| < 1/8), carry
// (or borrow) exactly when one of the eight single steps would, and leave the same accumulator.
// Without one, the eight pixels keep t's row and only s is stepped; with one, t is taken back and
// stepped pixel by pixel. Steeper rows step t at every pixel.
//
// A coordinate truncates to its floor when it is not negative and to its floor plus one when it
// is negative and not an integer. The tiled texture holds both: column c of its 256 holds texture
// column c mod 128 for c below 192 and (c + 1) mod 128 for 192 and above, which are the floors
// -64 to -1; rows the same. So a row whose coordinates stay within -63 and 191 needs no sign of
// its own, and the integers, where the two rules differ, are all near pixels.
//
// A near pixel gets its coordinate again from S or T when they are exact, truncated as
// integers; otherwise from the extended arithmetic itself. One near in s keeps the row that was
// held for it (t is stepped before s); one near in t takes both coordinates afresh, and is
// settled after the same pixel's record for s. The pixel x = 0 has s = 64 and t = row_v exactly.
// Rows beyond these bounds (|row_taper| or |row_bend| of 1/2 or more, slopes of 2^-24 or less
// other than zero, coordinates beyond -63 to 191) are drawn by the plain loop in extended
// arithmetic. row_taper and row_bend come from exact.h's row_product_in_integers (the product
// of y and the float's significand, exact in an integer, rounded once to float); row_v from a
// table made at the first frame.
//
// The frame buffer is the screen, so a byte of it must never hold a texel it will not keep: the
// runs and the settling of a row work in a 320-byte row of the program's own segment, and only
// the settled row goes to the frame buffer, in 80 dword stores from its first byte to its last.
// Rows drawn by the plain loop store their bytes one by one, left to right. So each frame stores
// every byte of the frame buffer once, with its value, from the first byte to the last.
//
// The edges, moved by hand: the assembly's band of 2B by DosCpu.EveryFrameFrom0To200IsTheFrameLoopsOwn
// and DosCpu.WitnessAndRandomPairsGiveEveryPixelsColumnAndRow; B itself by the first of those
// below 62.4 units, the error the centre row reaches (above that, up to the 81 of the argument,
// by none, and by the static_assert); the least slopes of 2B and the bound -63 by none, as none
// can, and 1/2 by none (docs/renderers.md).

#include "morvale.h"
#include "picture/picture.h"
#include "platform/frame_buffer.h"
#include "warp/draw_frame.h"
#include "warp/exact.h"
#include "warp/fixed_point.h"
#include "warp/reference.h"

#include <stdint.h>

namespace {

constexpr uint32_t band = 128;
// After j <= 160 steps an accumulator is within 1 + j / 2 units of its coordinate plus B: the
// band must exceed that, and the assembly's near test (NEAR_BAND) is 2B.
constexpr uint32_t run_pixels = 160;
static_assert(band > 1 + run_pixels / 2, "the band exceeds the accumulated error");
constexpr int64_t point_four_54 = 0x1999999999999A;  // the double 0.4 in units of 2^-54, exactly

// What each row's row_v gives, the same in every frame: row_v, V in units of 2^-48 and
// whether that is exact, and trunc row_v mod 128, the texture row of a row with row_bend zero.
struct row_v_values {
    float row_v;
    int64_t fixed;
    bool exact;
    uint32_t flat_row;
};
row_v_values row_vs[200];
bool prepared;

// y * f rounded once to float, and that float in units of 2^-bits as fixed_point gives it.
struct row_factor {
    float value;
    int64_t fixed;
    bool exact;
};

// row_taper_of or row_bend_of, formed in integers by exact.h.
row_factor row_product(int y, float f, int bits)
{
    const integer_row_product product = row_product_in_integers(y, f);
    row_factor r;
    r.value = product.value;
    if (product.kept == 0) {
        r.fixed = fixed_point(r.value, bits, r.exact);
        return r;
    }
    const int to_fixed = product.exponent + bits;
    const uint32_t kept = product.kept;
    int64_t magnitude = 0;
    r.exact = true;
    if (to_fixed > 38) {
        r.exact = false;  // 2^(63 - bits) or more: the row is drawn by the plain loop
    } else if (to_fixed >= 0) {
        magnitude = int64_t(kept) << to_fixed;
    } else if (to_fixed > -32) {
        magnitude = kept >> -to_fixed;
        r.exact = (kept & ((uint32_t(1) << -to_fixed) - 1)) == 0;
    } else {
        r.exact = false;
    }
    r.fixed = __builtin_bit_cast(uint32_t, r.value) >> 31 ? -magnitude : magnitude;
    return r;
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
    for (int y = -100; y < 100; ++y) {
        row_v_values &r = row_vs[y + 100];
        r.row_v = row_v_of<wide>(y);
        r.fixed = fixed_point(r.row_v, 48, r.exact);
        bool whole_exact;
        r.flat_row = static_cast<uint32_t>(fixed_point(r.row_v, 0, whole_exact)) & 127;
    }
    prepared = true;
}

// A fixed-point coordinate truncated toward zero, modulo 128.
uint32_t truncated(int64_t value, int bits)
{
    const int64_t whole = value >= 0 ? value >> bits : -(-value >> bits);
    return static_cast<uint32_t>(whole) & 127;
}

// What the row's runs recorded of their pixels near an integer, each run's last first: for s, a
// pixel's offset in row_pixels and its texel index; for t, FFFFh and the offset.
// At most one record of each a pixel.
uint16_t near_pixels[320 * 2 * 2];
uint32_t near_end;  // where the next run's records go
uint32_t saved_stack;
uint32_t v_step;
uint32_t v_chunk_step;  // eight times v_step
uint32_t run_end;
// The row being drawn, in the program's own segment, until its near pixels are settled and it is
// copied to the frame buffer.
alignas(4) unsigned char row_pixels[320];

// t's way along a row; steep: t's step across eight pixels does not fit in 32 bits.
enum class slope { flat, rising, falling, steep_rising, steep_falling };

// One run's pixels from the accumulators, into row_pixels. Eight pixels a turn, two to each word
// stored.
#define MORVALE_STR2(x) #x
#define MORVALE_STR(x) MORVALE_STR2(x)
#define NEAR_BAND MORVALE_STR(256)  // 2B
static_assert(2 * band == 256, "NEAR_BAND is twice the band");
// Records the current pixel, at DI + offset, on the stack, two words each: for s its texel index
// as held (BX, where BH is already this pixel's row) under its offset; for t its offset under
// FFFFh, which no offset in row_pixels is (the program's data ends below F000h).
#define RECORD_U(offset) "pushw %%bx\n\taddw $" #offset ", %%di\n\tpushw %%di\n\tsubw $" #offset ", %%di\n\t"
#define RECORD_V(offset) "addw $" #offset ", %%di\n\tpushw %%di\n\tsubw $" #offset ", %%di\n\tpushw $-1\n\t"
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
    step_v(first) STEP_U(first) "movb %%gs:(%%bx), %%al\n\t"                             \
    step_v(second) STEP_U(second) "movb %%gs:(%%bx), %%ah\n\t"                           \
    "movw %%ax, " #first "(%%edi)\n\t"
#define EIGHT(step_v) PAIR(step_v, 0, 1) PAIR(step_v, 2, 3) PAIR(step_v, 4, 5) PAIR(step_v, 6, 7)
#define NEXT_EIGHT "addl $8, %%edi\n\tcmpl %[end], %%edi\n\t"
// The near pixels go onto the stack, one push each, and are appended to near_pixels after the run.
#define RUN_START "movl %%esp, %[saved]\n\t"
#define RUN_END                                                                          \
    "movl %[saved], %%ecx\n\t"                                                           \
    "subl %%esp, %%ecx\n\t"                                                              \
    "shrl $1, %%ecx\n\t"                                                                 \
    "movl %%esp, %%esi\n\t"                                                              \
    "movl %[list], %%edi\n\t"                                                            \
    "rep movsw\n\t"                                                                      \
    "movl %%edi, %[list]\n\t"                                                            \
    "movl %[saved], %%esp\n\t"
// Every pixel stepped in s and t.
#define PIXEL_LOOP(step_v) RUN_START "3:\n\t" EIGHT(step_v) NEXT_EIGHT "jb 3b\n\t" RUN_END
// Eight pixels at a time, t first stepped across all eight: without a carry (or borrow) t keeps
// its texture row over them, and only s is stepped; with one, t is taken back and stepped
// pixel by pixel.
#define CHUNK_LOOP(advance, back, step_v)                                                \
    RUN_START "3:\n\t" advance "jc 5f\n\t"                                               \
    EIGHT(STEP_V_FLAT) NEXT_EIGHT "jb 3b\n\tjmp 6f\n\t"                                  \
    "5:\n\t" back EIGHT(step_v) NEXT_EIGHT "jb 3b\n\t"                                   \
    "6:\n\t" RUN_END

template <slope v>
void step_run(uint32_t u, uint32_t du, uint32_t t, uint32_t index, unsigned char *out)
{
    uint32_t at = reinterpret_cast<uint32_t>(out);
    run_end = at + 160;
#define OPERANDS                                                                          \
    : "+c"(u), "+S"(t), "+D"(at), "+b"(index)                                            \
    : "d"(du), [dv] "m"(v_step), [dv8] "m"(v_chunk_step), [end] "m"(run_end),            \
      [saved] "m"(saved_stack), [list] "m"(near_end)                                     \
    : "eax", "cc", "memory"
    if constexpr (v == slope::flat)
        asm volatile(PIXEL_LOOP(STEP_V_FLAT) OPERANDS);
    else if constexpr (v == slope::rising)
        asm volatile(CHUNK_LOOP("addl %[dv8], %%esi\n\t", "subl %[dv8], %%esi\n\t", STEP_V_RISING) OPERANDS);
    else if constexpr (v == slope::falling)
        asm volatile(CHUNK_LOOP("subl %[dv8], %%esi\n\t", "addl %[dv8], %%esi\n\t", STEP_V_FALLING) OPERANDS);
    else if constexpr (v == slope::steep_rising)
        asm volatile(PIXEL_LOOP(STEP_V_RISING) OPERANDS);
    else
        asm volatile(PIXEL_LOOP(STEP_V_FALLING) OPERANDS);
#undef OPERANDS
}

// One row by the accumulators in row_pixels, its near pixels settled there, then stored at `out`;
// false, with nothing stored, for a row beyond their bounds.
bool stepped_row(const row_factor &taper_of_row, const row_factor &bend_of_row,
                 const row_v_values &v_values, unsigned char *out)
{
    const float row_taper = taper_of_row.value, row_bend = bend_of_row.value;
    constexpr int64_t one_54 = int64_t(1) << 54, one_48 = int64_t(1) << 48;
    if (!below_half(row_taper) || !below_half(row_bend))
        return false;  // |row_taper| or |row_bend| of 1/2 or more, or not a number
    const bool s_exact = taper_of_row.exact, d_exact = bend_of_row.exact;
    const int64_t k = taper_of_row.fixed + point_four_54;
    const int64_t s_origin = 64 * one_54;
    const int64_t s_first = s_origin - 161 * k;  // S at x = -161, a step before the row
    if (k <= int64_t(2 * band) << 22 || s_first + k < -63 * one_54 || s_origin + 159 * k >= 191 * one_54)
        return false;
    const int64_t d = bend_of_row.fixed;
    const int64_t t_origin = v_values.fixed;
    const int64_t t_first = t_origin - 161 * d;
    const int64_t t_last = t_origin + 159 * d;
    const bool flat = (__builtin_bit_cast(uint32_t, row_bend) << 1) == 0;
    const int64_t magnitude = d < 0 ? -d : d;
    if (!flat && (magnitude <= int64_t(2 * band) << 16 || t_first + d < -63 * one_48 ||
                  t_first + d >= 191 * one_48 || t_last < -63 * one_48 || t_last >= 191 * one_48))
        return false;
    const uint32_t flat_row = v_values.flat_row;

    // Two runs of 160 pixels, each from its exact start a step before it, at x = -161 and -1,
    // with the steps rounded to the unit.
    near_end = reinterpret_cast<uint32_t>(near_pixels);
    const uint32_t du = static_cast<uint32_t>((k + (int64_t(1) << 21)) >> 22);
    const int64_t t_band = d > 0 ? int64_t(band) << 16 : -(int64_t(band) << 16);
    v_step = static_cast<uint32_t>((magnitude + (int64_t(1) << 15)) >> 16);
    v_chunk_step = v_step * 8;
    // Eight steps below 2^29 each fit the 32 bits of a chunk's step.
    static_assert(uint64_t(8) * ((uint32_t(1) << 29) - 1) < uint64_t(1) << 32);
    const bool steep = v_step >= uint32_t(1) << 29;
    for (int run = 0; run < 2; ++run) {
        const int64_t u_start = (run == 0 ? s_first : s_origin - k) + (int64_t(band) << 22);
        const uint32_t u = static_cast<uint32_t>(u_start >> 22);
        uint32_t index = static_cast<uint32_t>(u_start >> 54) & 0xff;
        unsigned char *const run_out = row_pixels + run_pixels * run;
        if (flat) {
            step_run<slope::flat>(u, du, 0, index | flat_row << 8, run_out);
            continue;
        }
        const int64_t t_start = (run == 0 ? t_first : t_origin - d) + t_band;
        index |= (static_cast<uint32_t>(t_start >> 48) & 0xff) << 8;
        const uint32_t t = static_cast<uint32_t>(t_start >> 16);
        if (steep)
            d > 0 ? step_run<slope::steep_rising>(u, du, t, index, run_out)
                  : step_run<slope::steep_falling>(u, du, t, index, run_out);
        else
            d > 0 ? step_run<slope::rising>(u, du, t, index, run_out)
                  : step_run<slope::falling>(u, du, t, index, run_out);
    }
    const uint32_t near_count = (near_end - reinterpret_cast<uint32_t>(near_pixels)) / 2;

    // s(0) = 64 and t(0) = row_v, exactly.
    const uint32_t row_at = reinterpret_cast<uint32_t>(row_pixels);
    const bool t_exact = d_exact && v_values.exact;
    for (uint32_t i = 0; i + 1 < near_count; i += 2) {
        const bool near_in_t = near_pixels[i] == 0xffff;
        const uint32_t at = near_in_t ? near_pixels[i + 1] : near_pixels[i];
        const uint32_t r = near_pixels[i + 1] >> 8;  // for s, the tiled texture's row as held
        const uint32_t held_row = (r + (r >= 192)) & 127;
        const int x = static_cast<int>(at - row_at) - 160;
        uint32_t column = 64, row = flat_row;
        if (x != 0) {
            column = s_exact ? truncated(s_origin + x * k, 54)
                             : exact_trunc(exact_s(exact_row_scale<wide>(row_taper), x)) & 127;
            if (!near_in_t)
                row = held_row;
            else if (!flat)
                row = t_exact ? truncated(t_origin + x * d, 48)
                              : exact_trunc(exact_t<wide>(row_bend, v_values.row_v, x)) & 127;
        }
        row_pixels[x + 160] = texture[row << 7 | column];
    }
    put_pixels(out, row_pixels, 80);
    return true;
}

}  // namespace

void draw_frame()
{
    if (!prepared)
        prepare();
    unsigned char *out = screen;
    for (int y = -100; y < 100; ++y, out += 320) {
        const row_factor row_taper = row_product(y, taper, 54), row_bend = row_product(y, bend, 48);
        const row_v_values &v_values = row_vs[y + 100];
        if (!stepped_row(row_taper, row_bend, v_values, out))
            reference_row<wide>(row_taper.value, row_bend.value, v_values.row_v, out);
    }
}
