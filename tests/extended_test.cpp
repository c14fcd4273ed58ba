// The software extended type against MPFR at 64 bits with the x87's exponent range, operation by
// operation: a table of hard cases, then a million random operands of the renderer's
// magnitudes and of any magnitude; on x86-64 also against long double on the x87, both ways.
// Each table holds cases that 53-bit and 113-bit arithmetic get wrong, and a test shows it.
// Built twice: once with the 128-bit product, once with the portable one forced.

#include "warp/extended.h"

#include <cstdint>
#include <mpfr.h>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#ifdef MORVALE_PORTABLE_PRODUCT
#define EXTENDED_SUITE(name) name##PortableProduct
#else
#define EXTENDED_SUITE(name) name
#endif

namespace {

constexpr int32_t bias = extended::bias;
constexpr uint64_t top = extended::top_bit;
constexpr int int_indefinite = -2147483647 - 1;

// Significand times 2^(power - 63): `power` is the exponent of bit 63.
extended value(bool negative, int power, uint64_t significand)
{
    return extended::make(negative, power + bias, significand);
}

// Exactly representable powers of two and their sums, for the tables.
extended number(bool negative, int power, uint64_t below = 0)
{
    return value(negative, power, top | below);
}

bool is_nan(extended v)
{
    return v.exponent == extended::special && (v.significand << 1) != 0;
}

bool same(extended a, extended b)
{
    if (is_nan(a) || is_nan(b))
        return is_nan(a) && is_nan(b);
    return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

std::string show(extended v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%c%04" PRIx32 ":%016" PRIx64, v.negative ? '-' : '+',
                  static_cast<uint32_t>(v.exponent), v.significand);
    return text;
}

uint32_t bits_of(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// --- The MPFR model --------------------------------------------------------------------------

// MPFR writes a number as 0.1b... x 2^e, one above the usual exponent. The x87 extended format
// reaches down to 2^-16445 (subnormal) and stays below 2^16384; float spans 2^-149 to below 2^128.
constexpr mpfr_exp_t extended_emin = -16444;
constexpr mpfr_exp_t extended_emax = 16384;
constexpr mpfr_exp_t single_emin = -148;
constexpr mpfr_exp_t single_emax = 128;

struct mpfr_numbers {
    mpfr_t a, b, result, scaled, single, narrow;
    mpfr_numbers()
    {
        mpfr_inits2(64, a, b, result, scaled, (mpfr_ptr)0);
        mpfr_init2(single, 24);
        mpfr_init2(narrow, 64);
    }
    ~mpfr_numbers() { mpfr_clears(a, b, result, scaled, single, narrow, (mpfr_ptr)0); }
};

mpfr_numbers &numbers()
{
    static mpfr_numbers instance;
    return instance;
}

// Exact, in MPFR's own (far wider) exponent range.
void to_mpfr(mpfr_t out, extended v)
{
    if (v.exponent == extended::special) {
        if (is_nan(v))
            mpfr_set_nan(out);
        else
            mpfr_set_inf(out, v.negative ? -1 : 1);
        return;
    }
    if (v.significand == 0) {
        mpfr_set_zero(out, v.negative ? -1 : 1);
        return;
    }
    mpfr_set_uj(out, v.significand, MPFR_RNDN);
    mpfr_mul_2si(out, out, (v.exponent == 0 ? 1 : v.exponent) - bias - 63, MPFR_RNDN);
    if (v.negative)
        mpfr_neg(out, out, MPFR_RNDN);
}

// A result rounded to 64 bits in the wide range, brought into the x87's range, rounded once.
void x87_range(mpfr_t r, int inexact)
{
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(extended_emin);
    mpfr_set_emax(extended_emax);
    inexact = mpfr_check_range(r, inexact, MPFR_RNDN);
    mpfr_subnormalize(r, inexact, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
}

// The x87 encoding of a value already in the x87 format.
extended from_mpfr(const mpfr_t r)
{
    if (mpfr_nan_p(r))
        return extended::make(true, extended::special, uint64_t(3) << 62);
    const bool negative = mpfr_signbit(r) != 0;
    if (mpfr_inf_p(r))
        return extended::make(negative, extended::special, top);
    if (mpfr_zero_p(r))
        return extended::make(negative, 0, 0);
    const long power = mpfr_get_exp(r) - 1;
    const bool normal = power + bias >= 1;
    mpfr_t &scaled = numbers().scaled;
    mpfr_mul_2si(scaled, r, normal ? 63 - power : 63 + bias - 1, MPFR_RNDN);
    mpfr_abs(scaled, scaled, MPFR_RNDN);
    return extended::make(negative, normal ? static_cast<int32_t>(power + bias) : 0,
                          mpfr_get_uj(scaled, MPFR_RNDN));
}

enum class operation { sum, product };

const char *name_of(operation op)
{
    return op == operation::sum ? "+" : "*";
}

// a op b, rounded to `precision` bits in MPFR's range, into r (initialised to that precision).
int model_into(mpfr_t r, operation op, extended a, extended b)
{
    mpfr_numbers &n = numbers();
    to_mpfr(n.a, a);
    to_mpfr(n.b, b);
    return op == operation::sum ? mpfr_add(r, n.a, n.b, MPFR_RNDN)
                                : mpfr_mul(r, n.a, n.b, MPFR_RNDN);
}

extended model(operation op, extended a, extended b)
{
    mpfr_t &r = numbers().result;
    x87_range(r, model_into(r, op, a, b));
    return from_mpfr(r);
}

// Whether arithmetic rounding to `precision` bits (any exponent range) gives the x87 result.
bool width_agrees(int precision, operation op, extended a, extended b)
{
    mpfr_t &narrow = numbers().narrow;
    mpfr_set_prec(narrow, precision);
    model_into(narrow, op, a, b);
    model_into(numbers().result, op, a, b);
    if (mpfr_nan_p(numbers().result)) {
        mpfr_set_prec(narrow, 64);
        return true;
    }
    const bool agrees = mpfr_equal_p(narrow, numbers().result) != 0;
    mpfr_set_prec(narrow, 64);
    return agrees;
}

extended apply(operation op, extended a, extended b)
{
    return op == operation::sum ? a + b : a * b;
}

// The store into a float: 24 bits first, then float's range, the ternary value carried so that
// an underflow is not rounded twice.
float model_float(extended v)
{
    mpfr_numbers &n = numbers();
    to_mpfr(n.a, v);
    int inexact = mpfr_set(n.single, n.a, MPFR_RNDN);
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(single_emin);
    mpfr_set_emax(single_emax);
    inexact = mpfr_check_range(n.single, inexact, MPFR_RNDN);
    mpfr_subnormalize(n.single, inexact, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return mpfr_get_flt(n.single, MPFR_RNDN);
}

// The same store after rounding to double first, as 53-bit arithmetic would hold the value.
float model_float_through_double(extended v)
{
    mpfr_numbers &n = numbers();
    to_mpfr(n.a, v);
    return static_cast<float>(mpfr_get_d(n.a, MPFR_RNDN));
}

int model_int(extended v)
{
    mpfr_numbers &n = numbers();
    to_mpfr(n.a, v);
    return mpfr_fits_sint_p(n.a, MPFR_RNDZ) ? static_cast<int>(mpfr_get_si(n.a, MPFR_RNDZ))
                                            : int_indefinite;
}

// --- long double on the x87 ------------------------------------------------------------------

#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
constexpr bool have_x87 = true;

long double as_long_double(extended v)
{
    unsigned char bytes[sizeof(long double)] = {};
    const uint16_t sign_exponent =
        static_cast<uint16_t>(v.exponent | (v.negative ? 0x8000 : 0));
    std::memcpy(bytes, &v.significand, 8);
    std::memcpy(bytes + 8, &sign_exponent, 2);
    long double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

extended of_long_double(long double x)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof bytes);
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
    return extended::make(sign_exponent >> 15, sign_exponent & 0x7fff, significand);
}

extended x87_apply(operation op, extended a, extended b)
{
    const long double x = as_long_double(a), y = as_long_double(b);
    return of_long_double(op == operation::sum ? x + y : x * y);
}
#else
constexpr bool have_x87 = false;
extended x87_apply(operation, extended a, extended) { return a; }
#endif

// --- Checks, counted -------------------------------------------------------------------------

struct tally {
    long compared = 0;
    long different = 0;
};

void check_operation(operation op, extended a, extended b, tally &count)
{
    const extended got = apply(op, a, b);
    const extended expected = model(op, a, b);
    ++count.compared;
    if (!same(got, expected)) {
        if (count.different++ < 10)
            ADD_FAILURE() << show(a) << " " << name_of(op) << " " << show(b) << " gives "
                          << show(got) << ", MPFR " << show(expected);
    }
    if (have_x87) {
        const extended native = x87_apply(op, a, b);
        ++count.compared;
        if (!same(got, native) && count.different++ < 10)
            ADD_FAILURE() << show(a) << " " << name_of(op) << " " << show(b) << " gives "
                          << show(got) << ", long double " << show(native);
    }
}

void check_float(extended v, tally &count)
{
    const uint32_t got = bits_of(static_cast<float>(v));
    const float expected_value = model_float(v);
    const uint32_t expected = bits_of(expected_value);
    ++count.compared;
    // Any NaN will do; everything else bit for bit, the sign of zero too.
    const bool nan = expected_value != expected_value;
    const bool agrees = nan ? (got & 0x7fffffffu) > 0x7f800000u : got == expected;
    if (!agrees && count.different++ < 10)
        ADD_FAILURE() << "float(" << show(v) << ") gives " << std::hex << got << ", MPFR "
                      << expected << std::dec;
#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
    const uint32_t native = bits_of(static_cast<float>(as_long_double(v)));
    ++count.compared;
    if (!nan && native != got && count.different++ < 10)
        ADD_FAILURE() << "float(" << show(v) << ") gives " << std::hex << got << ", long double "
                      << native << std::dec;
#endif
}

void check_int(extended v, tally &count)
{
    const int got = static_cast<int>(v);
    const int expected = model_int(v);
    ++count.compared;
    if (got != expected && count.different++ < 10)
        ADD_FAILURE() << "int(" << show(v) << ") gives " << got << ", MPFR " << expected;
#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
    // Only within int's range: beyond it the language leaves the conversion undefined.
    const long double native = as_long_double(v);
    if (native > -2147483649.0L && native < 2147483648.0L) {
        ++count.compared;
        if (static_cast<int>(native) != got && count.different++ < 10)
            ADD_FAILURE() << "int(" << show(v) << ") gives " << got << ", long double "
                          << static_cast<int>(native);
    }
#endif
}

void print_tally(const char *what, const tally &count)
{
    std::printf("%s: %ld compared, %ld different\n", what, count.compared, count.different);
}

// --- The tables ------------------------------------------------------------------------------

struct operation_case {
    const char *what;
    extended a, b;
};

const extended largest = value(false, 16383, ~uint64_t(0));
const extended least_normal = number(false, -16382);
const extended least_subnormal = extended::make(false, 0, 1);

// Renderer values: the double 0.4 times the column -155, as s is formed on the centre row.
const extended point_four_times_155 = extended(0.4) * extended(-155);

const operation_case sums[] = {
    {"tie below, to even: 1 + 2^-64", number(false, 0), number(false, -64)},
    {"tie below, odd rounds up: (1 + 2^-63) + 2^-64", number(false, 0, 1), number(false, -64)},
    {"just above the tie: 1 + (2^-64 + 2^-100)", number(false, 0), number(false, -64, top >> 36)},
    {"carry out of the significand: (2 - 2^-63) + 2^-63", value(false, 0, ~uint64_t(0)),
     number(false, -63)},
    {"carry at a tie: (2 - 2^-63) + 2^-64", value(false, 0, ~uint64_t(0)), number(false, -64)},
    {"both at full width", value(false, 12, 0xd6f3a1b2c4e59087u), value(false, 11, 0xffffffffffffffffu)},
    {"far apart: 2^12 + 2^-100", number(false, 12), number(false, -100)},
    {"far apart, negative: 2^12 - 2^-100", number(false, 12), number(true, -100)},
    {"borrow below a tie: 1 - (2^-65 + 2^-100)", number(false, 0), number(true, -65, top >> 34)},
    {"a sticky bit decides: 1 - 2^-65 (1 + 2^-63)", number(false, 0), number(true, -65, 1)},
    {"borrow at a tie: 1 - 2^-65", number(false, 0), number(true, -65)},
    {"borrow above the last bit: 1 - 2^-70", number(false, 0), number(true, -70)},
    {"cancels to one bit: (1 + 2^-63) - 1", number(false, 0, 1), number(true, 0)},
    {"cancels: 0.4 - 0.4f", extended(0.4), extended(-0.4f)},
    {"cancels: 0.64 * -75 + 48", extended(0.64) * extended(-75), extended(48.0f)},
    {"the centre row's s at x = -155: 0.4 * -155 + 64", point_four_times_155, extended(64.0f)},
    {"cancels exactly: x - x gives +0", extended(0.4), extended(-0.4)},
    {"negative: -x - x", extended(-0.4), extended(-0.64)},
    {"-0 + -0", extended(-0.0), extended(-0.0)},
    {"-0 + +0", extended(-0.0), extended(0.0)},
    {"+0 + -x", extended(0.0), extended(-3)},
    {"-0 + a subnormal", extended(-0.0), least_subnormal},
    {"overflow to infinity", largest, largest},
    {"negative overflow", value(true, 16383, ~uint64_t(0)), value(true, 16383, ~uint64_t(0))},
    {"into the subnormals: 2^-16382 - 2^-16400", least_normal,
     extended::make(true, 0, uint64_t(1) << 45)},
    {"out of the subnormals", extended::make(false, 0, top >> 1), extended::make(false, 0, top >> 1)},
    {"subnormals cancel", least_subnormal, extended::make(true, 0, 1)},
    {"infinity + 1", extended(__builtin_inf()), extended(1)},
    {"infinity - infinity", extended(__builtin_inf()), extended(-__builtin_inf())},
    {"NaN + 1", extended(__builtin_nan("")), extended(1)},
};

const operation_case products[] = {
    {"exact: 3 * 5", extended(3), extended(5)},
    {"exact: -75 * a float", extended(-75), extended(0.0021999999881f)},
    {"exact: a float times a float", extended(0.0021999999881f), extended(-0.00020000000950f)},
    {"double times int: 0.64 * -75", extended(0.64), extended(-75)},
    {"double times int: 0.4 * -155", extended(0.4), extended(-155)},
    {"double times int: 0.4 * 159", extended(0.4), extended(159)},
    {"tie, odd rounds up: (2^63 + 1) * 3", value(false, 63, top | 1), extended(3)},
    {"tie, even stays: (2^63 + 3) * 3", value(false, 63, top | 3), extended(3)},
    {"full width squared", value(false, 0, ~uint64_t(0)), value(false, 0, ~uint64_t(0))},
    {"carry out of the significand: (2^63 + 1) * (2^64 - 2)", value(false, 63, top | 1),
     value(false, 63, ~uint64_t(1))},
    {"negative times negative", value(true, 3, 0xc90fdaa22168c235u), value(true, -9, 0xadf85458a2bb4a9bu)},
    {"-0 * 5", extended(-0.0f), extended(5)},
    {"-3 * +0", extended(-3), extended(0)},
    {"-0 * -0", extended(-0.0), extended(-0.0)},
    {"overflow to infinity", number(false, 16383), extended(2)},
    {"negative overflow, rounding up into it", value(false, 16383, ~uint64_t(0)),
     value(true, 0, top | 1)},
    {"underflow at a subnormal tie, to even", least_normal, value(false, -1, top | 1)},
    {"underflow just above a subnormal tie", least_normal, value(false, -1, top | 3)},
    {"underflow rounding up to the least normal", least_normal, value(false, -1, ~uint64_t(0))},
    {"underflow, a sticky bit decides: 2^-16382 (1 + 2^-63) * (1 + 2^-63) / 4",
     number(false, -16382, 1), number(false, -2, 1)},
    {"underflow to half the least subnormal and a little more", number(false, -8000, 1),
     number(false, -8446)},
    {"underflow to zero", least_subnormal, extended(0.25)},
    {"underflow to zero past half the least subnormal", least_subnormal,
     value(false, -1, top | 1)},
    {"a subnormal operand", extended::make(false, 0, 0x0000123456789abcu), number(false, 20)},
    {"infinity * 0", extended(__builtin_inf()), extended(0)},
    {"infinity * -2", extended(__builtin_inf()), extended(-2)},
};

// Rounding to float: ties to even, carries, the subnormal edge, overflow.
const extended to_float_cases[] = {
    number(false, 0, top >> 24),                       // 1 + 2^-24: tie, to even (1)
    number(false, 0, (top >> 23) | (top >> 24)),       // 1 + 3 * 2^-24: tie, up
    number(false, 0, (top >> 24) | 1),                 // just above the tie: up
    number(false, 0, (top >> 24) | (top >> 54)),       // above the tie by 2^-54: double drops it
    number(false, 0, (top >> 24) - 1),                 // just below the tie: down
    value(false, 0, ~uint64_t(0)),                     // 2 - 2^-63: carries into the exponent
    number(true, 5, (top >> 24) | 1),                  // negative, above the tie
    number(false, -149),                               // the least subnormal
    number(false, -150),                               // half of it: tie, to zero
    number(true, -150),                                // to -0
    number(false, -150, 1),                            // just above half: the least subnormal
    number(false, -149, top >> 1),                     // 1.5 least subnormals: tie, up to 2
    number(false, -148, top >> 1),                     // 3: exact
    number(false, -151),                               // to zero
    number(false, -127, ~top),                         // 2^-126 - 2^-190: up to the least normal
    value(false, -127, ~uint64_t(0) << 40),            // 2^-126 - 2^-150: tie, up to normal
    value(false, -127, (~uint64_t(0) << 40) - 1),      // just below: the largest subnormal
    number(false, 127, ~top & (~uint64_t(0) << 40)),   // the largest float
    number(false, 127, ~top & (~uint64_t(0) << 39)),   // its half ulp above: tie, to infinity
    number(false, 127, (~top & (~uint64_t(0) << 40)) | ((uint64_t(1) << 39) - 1)),  // just below
    number(false, 128),                                // 2^128
    number(true, 16000),                               // far beyond: -infinity
    extended::make(false, 0, 0x7fffffffffffffffu),     // an extended subnormal: +0
    extended(-0.0),
    extended(__builtin_inf()),
    extended(-__builtin_inf()),
    extended(__builtin_nan("")),
    extended(0.64) * extended(-75) + extended(64.0f),  // row_v at y = -75: 16 after the store
};

// Truncation: just below and just above integers, both signs, and int's limits.
const extended to_int_cases[] = {
    value(false, 1, 0xbfffffffffffffffu),              // 3 - 2^-62: 2
    value(false, 1, 0xc000000000000001u),              // 3 + 2^-62: 3
    value(true, 1, 0xbfffffffffffffffu),               // -3 + 2^-62: -2
    value(true, 1, 0xc000000000000001u),               // -3 - 2^-62: -3
    value(false, -1, ~uint64_t(0)),                    // 1 - 2^-64: 0
    number(true, -1),                                  // -0.5: 0
    value(true, -1, ~uint64_t(0)),                     // -1 + 2^-64: 0
    extended(-0.0),
    extended::make(true, 0, 1),                        // a negative subnormal: 0
    number(false, 7),                                  // 128
    value(false, 6, ~uint64_t(0)),                     // 128 - 2^-57: 127
    value(false, 30, ~uint64_t(0)),                    // 2^31 - 2^-33: INT_MAX
    number(true, 31),                                  // -2^31: INT_MIN
    number(true, 31, 1),                               // -2^31 - 2^-32: INT_MIN
    number(false, 31),                                 // 2^31: out of range, indefinite
    number(true, 31, top >> 1),                        // -2^31 - 2^30: out of range
    number(false, 100),                                // far out of range
    extended(__builtin_inf()),
    extended(__builtin_nan("")),
    point_four_times_155 + extended(64.0f),            // 2 - 31 * 2^-53: 1
};

void check_table(operation op, const operation_case *cases, size_t count, const char *what)
{
    tally counts;
    int wrong_at_53 = 0, wrong_at_113 = 0;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        check_operation(op, cases[i].a, cases[i].b, counts);
        check_float(apply(op, cases[i].a, cases[i].b), counts);
        check_int(apply(op, cases[i].a, cases[i].b), counts);
        wrong_at_53 += !width_agrees(53, op, cases[i].a, cases[i].b);
        wrong_at_113 += !width_agrees(113, op, cases[i].a, cases[i].b);
    }
    print_tally(what, counts);
    std::printf("%s: %d of %zu cases wrong at 53 bits, %d at 113 bits\n", what, wrong_at_53,
                count, wrong_at_113);
    EXPECT_EQ(counts.different, 0);
    // The table would catch an implementation of either other width.
    EXPECT_GT(wrong_at_53, 0);
    EXPECT_GT(wrong_at_113, 0);
}

// --- Random operands -------------------------------------------------------------------------

uint64_t below(std::mt19937_64 &generator, uint64_t n)
{
    return generator() % n;
}

// A float of magnitude 2^-37 (about 7e-12) to 2^-10 (about 1e-3), either sign: a coefficient.
float coefficient(std::mt19937_64 &generator)
{
    const uint32_t field = static_cast<uint32_t>(127 - 37 + below(generator, 28));
    const uint32_t bits = static_cast<uint32_t>(generator() & 0x807fffffu) | field << 23;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The kinds of value the renderer's sums and products meet, and some of any magnitude.
extended random_operand(std::mt19937_64 &generator)
{
    switch (below(generator, 9)) {
    case 0:
        return extended(static_cast<int>(below(generator, 320)) - 160);  // a column
    case 1:
        return extended(static_cast<int>(below(generator, 200)) - 100);  // a row
    case 2:
        return extended(coefficient(generator));
    case 3: {  // a per-row value, y times a coefficient stored as float (exact in double)
        const double y = static_cast<double>(below(generator, 200)) - 100;
        return extended(static_cast<float>(y * coefficient(generator)));
    }
    case 4: {  // a double constant's kind: 1/16 to 1
        const uint64_t bits = (generator() & 0xfffffffffffffu) |
                              static_cast<uint64_t>(1022 - below(generator, 4)) << 52;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return extended(d);
    }
    case 5:  // a coordinate or scale, full width, 2^-40 to 2^12
        return value(generator() & 1, static_cast<int>(below(generator, 53)) - 40,
                     generator() | top);
    case 6: {  // within a few units of the last place of an integer up to 170
        extended v(static_cast<int>(below(generator, 341)) - 170);
        if (v.significand != 0) {
            const uint64_t step = below(generator, 4);
            if (generator() & 1) {
                v.significand += step;
            } else if (step != 0 && v.significand == top) {
                v.significand = ~uint64_t(0) - (step - 1);
                --v.exponent;
            } else {
                v.significand -= step;
            }
        }
        return v;
    }
    case 7:  // any exponent at all
        return extended::make(generator() & 1, static_cast<int32_t>(1 + below(generator, 32766)),
                              generator() | top);
    default:  // near the ends of the range, subnormals among them
        if (generator() & 1)
            return extended::make(generator() & 1, 0, generator() >> (1 + below(generator, 63)));
        return extended::make(generator() & 1, static_cast<int32_t>(32766 - below(generator, 70)),
                              generator() | top);
    }
}

}  // namespace

// A value fixed at compile time: the constructors and the operations fold, no instruction left.
static_assert(static_cast<int>(extended(0.4) * extended(-155) + extended(64.0f)) == 1,
              "s at x = -155 lies just below 2, where double arithmetic gives 2");
static_assert(static_cast<float>(extended(0.64) * extended(-75) + extended(64.0f)) == 16.0f);

TEST(EXTENDED_SUITE(Extended), SumsOfTheTable)
{
    check_table(operation::sum, sums, std::size(sums), "sums of the table");
}

TEST(EXTENDED_SUITE(Extended), ProductsOfTheTable)
{
    check_table(operation::product, products, std::size(products), "products of the table");
}

TEST(EXTENDED_SUITE(Extended), RoundingToFloatOfTheTable)
{
    tally counts;
    int wrong_through_double = 0;
    for (const extended v : to_float_cases) {
        check_float(v, counts);
        const float direct = model_float(v);
        wrong_through_double += bits_of(direct) != bits_of(model_float_through_double(v)) &&
                                direct == direct;
    }
    print_tally("rounding to float, the table", counts);
    std::printf("rounding to float: %d of %zu cases wrong through double\n", wrong_through_double,
                std::size(to_float_cases));
    EXPECT_EQ(counts.different, 0);
    EXPECT_GT(wrong_through_double, 0);
}

TEST(EXTENDED_SUITE(Extended), TruncationOfTheTable)
{
    tally counts;
    for (const extended v : to_int_cases)
        check_int(v, counts);
    print_tally("truncation, the table", counts);
    EXPECT_EQ(counts.different, 0);
    // The renderer's case in plain numbers: double arithmetic would reach 2.
    EXPECT_EQ(static_cast<int>(to_int_cases[std::size(to_int_cases) - 1]), 1);
    EXPECT_EQ(static_cast<int>(0.4 * -155 + 64.0f), 2);
}

// Construction is exact: every special pattern, then random ones, against MPFR's own exact
// conversions and the x87's loads.
TEST(EXTENDED_SUITE(Extended), ConstructionIsExact)
{
    tally counts;
    mpfr_t expected, got;
    mpfr_inits2(64, expected, got, (mpfr_ptr)0);
    auto compare = [&](extended v, const char *what, double shown) {
        to_mpfr(got, v);
        ++counts.compared;
        const bool agrees = mpfr_nan_p(expected) ? is_nan(v)
                                                 : mpfr_equal_p(got, expected) &&
                                                       mpfr_signbit(got) == mpfr_signbit(expected);
        if (!agrees && counts.different++ < 10)
            ADD_FAILURE() << what << " " << shown << " gives " << show(v);
    };
    const int ints[] = {0, 1, -1, 2, 3, -160, 159, 1 << 30, -(1 << 30), 2147483647,
                        -2147483647 - 1};
    for (const int i : ints) {
        mpfr_set_si(expected, i, MPFR_RNDN);
        compare(extended(i), "int", i);
    }
    const uint32_t float_patterns[] = {0, 0x80000000u, 1, 0x807fffffu, 0x00800000u, 0x3f800000u,
                                       0x7f7fffffu, 0x7f800000u, 0xff800000u, 0x7fc00000u,
                                       0x7f800001u};
    const uint64_t double_patterns[] = {0, uint64_t(1) << 63, 1, 0x000fffffffffffffu,
                                        0x0010000000000000u, 0x3fd999999999999au,
                                        0x7fefffffffffffffu, 0x7ff0000000000000u,
                                        0xfff0000000000000u, 0x7ff8000000000000u};
    std::mt19937_64 generator(1994);
    for (int i = 0; i < 1000000; ++i) {
        const uint32_t float_bits = i < int(std::size(float_patterns))
                                        ? float_patterns[i]
                                        : static_cast<uint32_t>(generator());
        const uint64_t double_bits = i < int(std::size(double_patterns)) ? double_patterns[i]
                                                                         : generator();
        float f;
        double d;
        std::memcpy(&f, &float_bits, sizeof f);
        std::memcpy(&d, &double_bits, sizeof d);
        mpfr_set_flt(expected, f, MPFR_RNDN);
        compare(extended(f), "float", f);
        mpfr_set_d(expected, d, MPFR_RNDN);
        compare(extended(d), "double", d);
        const int n = static_cast<int>(generator());
        mpfr_set_si(expected, n, MPFR_RNDN);
        compare(extended(n), "int", n);
#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64
        // The x87's loads, bit for bit, NaNs included: both quiet a signalling NaN.
        const extended loads[] = {extended(f), extended(d), extended(n)};
        const long double natives[] = {f, d, static_cast<long double>(n)};
        for (int k = 0; k < 3; ++k) {
            ++counts.compared;
            if (!same(loads[k], of_long_double(natives[k])) ||
                loads[k].significand != of_long_double(natives[k]).significand) {
                if (counts.different++ < 10)
                    ADD_FAILURE() << "load " << k << " of " << std::hex << float_bits << " "
                                  << double_bits << std::dec << " gives " << show(loads[k])
                                  << ", long double " << show(of_long_double(natives[k]));
            }
        }
#endif
    }
    mpfr_clears(expected, got, (mpfr_ptr)0);
    print_tally("construction", counts);
    EXPECT_EQ(counts.different, 0);
}

// A million pairs: their sum and product, and each operand and result rounded to float and
// truncated to int.
TEST(EXTENDED_SUITE(Extended), RandomOperands)
{
    tally sum_count, product_count, float_count, int_count;
    std::mt19937_64 generator(2026);
    for (int i = 0; i < 1000000; ++i) {
        const extended a = random_operand(generator);
        const extended b = random_operand(generator);
        check_operation(operation::sum, a, b, sum_count);
        check_operation(operation::product, a, b, product_count);
        for (const extended v : {a, a + b, a * b}) {
            check_float(v, float_count);
            check_int(v, int_count);
        }
    }
    print_tally("random sums", sum_count);
    print_tally("random products", product_count);
    print_tally("random roundings to float", float_count);
    print_tally("random truncations", int_count);
    EXPECT_EQ(sum_count.different, 0);
    EXPECT_EQ(product_count.different, 0);
    EXPECT_EQ(float_count.different, 0);
    EXPECT_EQ(int_count.different, 0);
}

// The 64 x 64 -> 128 product on its own, at its carries, against the compiler's 128-bit type.
#ifdef __SIZEOF_INT128__
TEST(EXTENDED_SUITE(Extended), WideProduct)
{
    const uint64_t edges[] = {0, 1, 0xffffffffu, 0x100000000u, 0xffffffff00000000u,
                              0x8000000000000000u, 0xffffffffffffffffu, 0xfffffffffffffffeu};
    std::mt19937_64 generator(32);
    long different = 0;
    for (int i = 0; i < 100000; ++i) {
        const uint64_t a = i < 64 ? edges[i / 8] : generator();
        const uint64_t b = i < 64 ? edges[i % 8] : generator() >> below(generator, 64);
        uint64_t high = 0, low = 0;
        extended::multiply_wide(a, b, high, low);
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        different += high != static_cast<uint64_t>(product >> 64) ||
                     low != static_cast<uint64_t>(product);
    }
    EXPECT_EQ(different, 0);
}
#endif
