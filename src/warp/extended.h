#pragma once

// The x87 extended format in integer arithmetic alone, for hosts whose long double is another
// format or that have no floating-point unit: a 64-bit significand with an explicit integer bit,
// the x87's 15-bit exponent range with its subnormals, every sum and product rounded once to
// nearest, ties to even. Only what the renderer needs: exact construction from int, float and
// double, + and *, rounding to float and truncation to int. No floating-point instruction is
// ever emitted, so it also builds for a 386 without a coprocessor.

#include <stdint.h>

struct extended {
    // The fields of the x87 encoding. `exponent` is biased by 16383: 0 for zero and the
    // subnormals (value = significand * 2^-16445), 32767 for infinity (significand 2^63) and
    // NaN; otherwise value = significand * 2^(exponent - 16383 - 63), bit 63 set.
    uint64_t significand = 0;
    int32_t exponent = 0;
    bool negative = false;

    static constexpr int32_t bias = 16383;
    static constexpr int32_t special = 32767;
    static constexpr uint64_t top_bit = uint64_t(1) << 63;

    constexpr extended() = default;

    static constexpr extended make(bool negative, int32_t exponent, uint64_t significand)
    {
        extended value;
        value.negative = negative;
        value.exponent = exponent;
        value.significand = significand;
        return value;
    }

    constexpr explicit extended(int value) : extended(of_int(value)) {}
    constexpr explicit extended(float value) : extended(of_float(value)) {}
    constexpr explicit extended(double value) : extended(of_double(value)) {}

    // Toward zero. Beyond int's range, and for NaN, the x87's integer indefinite, INT_MIN.
    constexpr explicit operator int() const
    {
        if (exponent < bias)  // |value| < 1, zero and the subnormals among them
            return 0;
        const int32_t power = exponent - bias;
        if (power >= 31)  // -2^31 itself, or out of range, or infinite, or NaN
            return -2147483647 - 1;
        const uint32_t magnitude = static_cast<uint32_t>(significand >> (63 - power));
        return negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    }

    // Rounded once to nearest, ties to even, into float's range: its subnormals, and infinity
    // beyond its largest value.
    constexpr explicit operator float() const
    {
        const uint32_t sign = negative ? 0x80000000u : 0u;
        if (exponent == special) {
            if ((significand << 1) == 0)
                return __builtin_bit_cast(float, sign | 0x7f800000u);
            return __builtin_bit_cast(float, sign | 0x7fc00000u |
                                                 (static_cast<uint32_t>(significand >> 40) & 0x7fffffu));
        }
        if (exponent == 0)  // zero, or a subnormal below 2^-16382: far below any float
            return __builtin_bit_cast(float, sign);
        const int32_t float_exponent = exponent - bias + 127;
        if (float_exponent >= 255)
            return __builtin_bit_cast(float, sign | 0x7f800000u);
        // Keep 24 bits, fewer in float's subnormal range; `base` + the rounded bits is the
        // encoding, a carry running on into the exponent field, and up to infinity.
        const int shift = float_exponent >= 1 ? 40 : 41 - float_exponent;
        const uint32_t base = float_exponent >= 1 ? static_cast<uint32_t>(float_exponent - 1) << 23 : 0;
        if (shift > 64)  // below half the least subnormal
            return __builtin_bit_cast(float, sign);
        const uint64_t kept = shift == 64 ? 0 : significand >> shift;
        const uint64_t rest = shift == 64 ? significand : significand & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        const uint64_t rounded = kept + (rest > half || (rest == half && (kept & 1)) ? 1 : 0);
        return __builtin_bit_cast(float, sign | (base + static_cast<uint32_t>(rounded)));
    }

    friend constexpr extended operator+(extended a, extended b)
    {
        if (!is_normal(a) || !is_normal(b))
            return add_special(a, b);
        return add_normalised(a.negative, a.exponent, a.significand, b.negative, b.exponent,
                              b.significand);
    }

    friend constexpr extended operator*(extended a, extended b)
    {
        if (!is_normal(a) || !is_normal(b))
            return multiply_special(a, b);
        return multiply_normalised(a.negative != b.negative, a.exponent + b.exponent,
                                   a.significand, b.significand);
    }

    // The 128-bit product of two 64-bit numbers, one multiplication where the compiler has a
    // 128-bit type, four of 32 x 32 bits otherwise (a 32-bit target).
    static constexpr void multiply_wide(uint64_t a, uint64_t b, uint64_t &high, uint64_t &low)
    {
#if defined(__SIZEOF_INT128__) && !defined(MORVALE_PORTABLE_PRODUCT)
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        high = static_cast<uint64_t>(product >> 64);
        low = static_cast<uint64_t>(product);
#else
        const uint64_t a_low = a & 0xffffffffu, a_high = a >> 32;
        const uint64_t b_low = b & 0xffffffffu, b_high = b >> 32;
        const uint64_t low_low = a_low * b_low;
        const uint64_t low_high = a_low * b_high;
        const uint64_t high_low = a_high * b_low;
        const uint64_t middle = (low_low >> 32) + (low_high & 0xffffffffu) + (high_low & 0xffffffffu);
        low = (middle << 32) | (low_low & 0xffffffffu);
        high = a_high * b_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32);
#endif
    }

private:
    static constexpr bool is_normal(extended value)
    {
        return static_cast<uint32_t>(value.exponent - 1) < static_cast<uint32_t>(special - 1);
    }

    static constexpr int leading_zeros(uint64_t value) { return __builtin_clzll(value); }

    static constexpr extended infinity(bool negative) { return make(negative, special, top_bit); }

    // The x87's default NaN, which invalid operations give.
    static constexpr extended indefinite() { return make(true, special, uint64_t(3) << 62); }

    static constexpr extended quiet(extended nan)
    {
        nan.significand |= uint64_t(1) << 62;
        return nan;
    }

    static constexpr bool is_nan(extended value)
    {
        return value.exponent == special && (value.significand << 1) != 0;
    }

    static constexpr extended of_int(int value)
    {
        if (value == 0)
            return extended();
        const bool negative = value < 0;
        const uint64_t magnitude =
            negative ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(value))
                     : static_cast<uint64_t>(value);
        const int zeros = leading_zeros(magnitude);
        return make(negative, bias + 63 - zeros, magnitude << zeros);
    }

    // An IEEE format's fields, widened: exact, as the x87's load is; a signalling NaN is quieted.
    static constexpr extended of_ieee(bool negative, uint32_t field, uint64_t fraction,
                                      int fraction_bits, uint32_t field_max, int32_t field_bias)
    {
        if (field == field_max) {
            if (fraction == 0)
                return infinity(negative);
            return make(negative, special, top_bit | (uint64_t(1) << 62) | (fraction << (63 - fraction_bits)));
        }
        if (field == 0) {
            if (fraction == 0)
                return make(negative, 0, 0);
            const int zeros = leading_zeros(fraction);
            return make(negative, bias + 63 - zeros - fraction_bits + 1 - field_bias,
                        fraction << zeros);
        }
        return make(negative, static_cast<int32_t>(field) - field_bias + bias,
                    (top_bit | (fraction << (63 - fraction_bits))));
    }

    static constexpr extended of_float(float value)
    {
        const uint32_t bits = __builtin_bit_cast(uint32_t, value);
        return of_ieee(bits >> 31, (bits >> 23) & 0xff, bits & 0x7fffff, 23, 0xff, 127);
    }

    static constexpr extended of_double(double value)
    {
        const uint64_t bits = __builtin_bit_cast(uint64_t, value);
        return of_ieee(bits >> 63, static_cast<uint32_t>(bits >> 52) & 0x7ff,
                       bits & 0xfffffffffffffu, 52, 0x7ff, 1023);
    }

    // A subnormal operand as significand with bit 63 set and an exponent below 1.
    static constexpr void normalise(int32_t &exponent, uint64_t &significand)
    {
        if (exponent == 0) {
            const int zeros = leading_zeros(significand);
            significand <<= zeros;
            exponent = 1 - zeros;
        }
    }

    // high:low shifted right by `count` bits, any bit shifted out kept in bit 0 (a sticky bit:
    // the value rounded to odd, which rounds again to nearest as the exact value would).
    static constexpr void shift_right_sticky(uint64_t &high, uint64_t &low, int32_t count)
    {
        if (count <= 0)
            return;
        if (count < 64) {
            const uint64_t lost = low << (64 - count);
            low = (low >> count) | (high << (64 - count)) | (lost != 0 ? 1 : 0);
            high >>= count;
        } else if (count < 128) {
            const uint64_t lost = low | (count == 64 ? 0 : high << (128 - count));
            low = (count == 64 ? high : high >> (count - 64)) | (lost != 0 ? 1 : 0);
            high = 0;
        } else {
            low = (high | low) != 0 ? 1 : 0;
            high = 0;
        }
    }

    // 1 where the bits below the last place, `low`, are more than half of it, or exactly half
    // and the last place odd: the carry out of low + (2^63 - 1) + odd. No branch, as whether to
    // round up changes from one pixel to the next.
    static constexpr uint64_t round_up(uint64_t high, uint64_t low)
    {
        uint64_t sum = 0;
        return __builtin_add_overflow(low, (top_bit - 1) + (high & 1), &sum) ? 1 : 0;
    }

    // The value high:low * 2^(exponent - bias - 127), bit 63 of `high` set, rounded once into
    // the extended format: to 64 bits, or fewer in the subnormal range; infinity beyond it.
    static constexpr extended round(bool negative, int32_t exponent, uint64_t high, uint64_t low)
    {
        if (exponent <= 0)
            return round_subnormal(negative, exponent, high, low);
        high += round_up(high, low);
        if (high == 0) {  // carried out of the significand
            high = top_bit;
            ++exponent;
        }
        if (exponent >= special)
            return infinity(negative);
        return make(negative, exponent, high);
    }

    // Below the normal range the last place is 2^-16445, whatever the exponent.
    static constexpr extended round_subnormal(bool negative, int32_t exponent, uint64_t high,
                                              uint64_t low)
    {
        shift_right_sticky(high, low, 1 - exponent);
        high += round_up(high, low);
        // Rounded up to 2^-16382, the least normal value, or not.
        return make(negative, high == top_bit ? 1 : 0, high);
    }

    static constexpr extended multiply_normalised(bool negative, int32_t exponent_sum, uint64_t a,
                                                  uint64_t b)
    {
        uint64_t high = 0, low = 0;
        multiply_wide(a, b, high, low);
        // The product of two significands has its top bit at 127 or at 126: shifted by one
        // without a branch, which would go either way from one pixel to the next.
        const uint64_t shift = 1 - (high >> 63);
        high = (high << shift) | ((low >> 63) & shift);
        low <<= shift;
        return round(negative, exponent_sum - bias + 1 - static_cast<int32_t>(shift), high, low);
    }

    static constexpr extended multiply_special(extended a, extended b)
    {
        const bool negative = a.negative != b.negative;
        if (is_nan(a))
            return quiet(a);
        if (is_nan(b))
            return quiet(b);
        const bool a_zero = a.exponent == 0 && a.significand == 0;
        const bool b_zero = b.exponent == 0 && b.significand == 0;
        if (a.exponent == special || b.exponent == special)
            return a_zero || b_zero ? indefinite() : infinity(negative);
        if (a_zero || b_zero)
            return make(negative, 0, 0);
        normalise(a.exponent, a.significand);
        normalise(b.exponent, b.significand);
        return multiply_normalised(negative, a.exponent + b.exponent, a.significand, b.significand);
    }

    // Both operands with bit 63 set; either exponent may lie below 1 (a subnormal, normalised).
    static constexpr extended add_normalised(bool a_negative, int32_t a_exponent, uint64_t a,
                                             bool b_negative, int32_t b_exponent, uint64_t b)
    {
        if (a_exponent < b_exponent || (a_exponent == b_exponent && a < b)) {
            const bool swap_negative = a_negative;
            a_negative = b_negative;
            b_negative = swap_negative;
            const int32_t swap_exponent = a_exponent;
            a_exponent = b_exponent;
            b_exponent = swap_exponent;
            const uint64_t swap = a;
            a = b;
            b = swap;
        }
        // |a| >= |b|: b aligned to a, 64 bits more below it and a sticky bit under those.
        uint64_t b_high = b, b_low = 0;
        shift_right_sticky(b_high, b_low, a_exponent - b_exponent);
        if (a_negative == b_negative) {
            uint64_t high = a + b_high;
            uint64_t low = b_low;
            if (high < a) {  // carried out of the significand
                low = (low >> 1) | (high << 63) | (low & 1);
                high = (high >> 1) | top_bit;
                return round(a_negative, a_exponent + 1, high, low);
            }
            return round(a_negative, a_exponent, high, low);
        }
        uint64_t low = uint64_t(0) - b_low;
        uint64_t high = a - b_high - (b_low != 0 ? 1 : 0);
        if (high == 0 && low == 0)
            return extended();  // exact cancellation gives +0 when rounding to nearest
        // Cancellation: at most one bit when a sticky bit was set, any number when exact.
        const int zeros = high != 0 ? leading_zeros(high) : 64 + leading_zeros(low);
        if (zeros >= 64) {
            high = low << (zeros - 64);
            low = 0;
        } else if (zeros > 0) {
            high = (high << zeros) | (low >> (64 - zeros));
            low <<= zeros;
        }
        return round(a_negative, a_exponent - zeros, high, low);
    }

    static constexpr extended add_special(extended a, extended b)
    {
        if (is_nan(a))
            return quiet(a);
        if (is_nan(b))
            return quiet(b);
        if (a.exponent == special) {
            if (b.exponent == special && a.negative != b.negative)
                return indefinite();
            return a;
        }
        if (b.exponent == special)
            return b;
        const bool a_zero = a.exponent == 0 && a.significand == 0;
        const bool b_zero = b.exponent == 0 && b.significand == 0;
        if (a_zero && b_zero)
            return make(a.negative && b.negative, 0, 0);
        if (a_zero)
            return b;
        if (b_zero)
            return a;
        normalise(a.exponent, a.significand);
        normalise(b.exponent, b.significand);
        return add_normalised(a.negative, a.exponent, a.significand, b.negative, b.exponent,
                              b.significand);
    }
};
