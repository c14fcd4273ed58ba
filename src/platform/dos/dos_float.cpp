// The few float and double operations of the frame loop for a processor with no FPU: the DOS
// program is built with -msoft-float, and g++ then calls these, with libgcc's names, where it
// would have used the coprocessor. Integer operations only, IEEE round to nearest, ties to
// even, subnormals, infinities and NaNs included. Built natively too, to be tested against the
// host's own float arithmetic.

#include <bit>
#include <cstdint>

namespace {

constexpr std::uint32_t float_sign = 0x80000000u;

bool float_is_nan(std::uint32_t bits)
{
    return (bits & 0x7fffffffu) > 0x7f800000u;
}

bool double_is_nan(std::uint64_t bits)
{
    return (bits & 0x7fffffffffffffffull) > 0x7ff0000000000000ull;
}

std::uint32_t add_float_bits(std::uint32_t a, std::uint32_t b)
{
    if (float_is_nan(a))
        return a | 0x00400000u;
    if (float_is_nan(b))
        return b | 0x00400000u;
    // a is the larger in magnitude from here on; the result takes its sign unless it is 0.
    if ((a & ~float_sign) < (b & ~float_sign)) {
        const std::uint32_t larger = b;
        b = a;
        a = larger;
    }
    std::uint32_t exponent_a = (a >> 23) & 0xff;
    std::uint32_t exponent_b = (b >> 23) & 0xff;
    if (exponent_a == 0xff)  // infinity; infinity minus infinity is a NaN
        return exponent_b == 0xff && ((a ^ b) & float_sign) ? 0x7fc00000u : a;
    const std::uint32_t sign = a & float_sign;
    std::uint32_t significand_a = a & 0x007fffffu;
    std::uint32_t significand_b = b & 0x007fffffu;
    // Subnormals have the scale of exponent 1 without the hidden bit.
    if (exponent_a)
        significand_a |= 0x00800000u;
    else
        exponent_a = 1;
    if (exponent_b)
        significand_b |= 0x00800000u;
    else
        exponent_b = 1;
    // Three bits below the last place: guard, round and a sticky bit for all that is shifted out.
    significand_a <<= 3;
    significand_b <<= 3;
    const std::uint32_t distance = exponent_a - exponent_b;
    if (distance >= 27) {
        significand_b = significand_b != 0;
    } else if (distance) {
        const bool lost = significand_b & ((1u << distance) - 1);
        significand_b = (significand_b >> distance) | lost;
    }
    std::uint32_t exponent = exponent_a;
    std::uint32_t sum;
    if ((a ^ b) & float_sign) {
        sum = significand_a - significand_b;
        if (sum == 0)
            return 0;  // an exact cancellation is +0 when rounding to nearest
        while (sum < (1u << 26) && exponent > 1) {
            sum <<= 1;
            --exponent;
        }
    } else {
        sum = significand_a + significand_b;
        if (sum >= (1u << 27)) {
            sum = (sum >> 1) | (sum & 1);
            ++exponent;
        }
    }
    if (sum < (1u << 26))
        exponent = 0;  // subnormal, and exact: a sum this small has no bits below the last place
    const std::uint32_t below = sum & 7;
    sum >>= 3;
    if (below > 4 || (below == 4 && (sum & 1))) {
        ++sum;
        if (sum == (1u << 24)) {
            sum >>= 1;
            ++exponent;
        }
    }
    if (exponent >= 0xff)
        return sign | 0x7f800000u;
    return sign | (exponent << 23) | (sum & 0x007fffffu);
}

std::uint64_t float_to_double_bits(std::uint32_t bits)
{
    const std::uint64_t sign = static_cast<std::uint64_t>(bits & float_sign) << 32;
    std::uint32_t exponent = (bits >> 23) & 0xff;
    std::uint64_t significand = bits & 0x007fffffu;
    if (exponent == 0xff)  // infinity, or a NaN kept with its payload and made quiet
        return sign | 0x7ff0000000000000ull | (significand << 29) | (significand ? 1ull << 51 : 0);
    if (exponent == 0) {
        if (significand == 0)
            return sign;
        // Subnormal floats are normal doubles.
        exponent = 1;
        while (!(significand & 0x00800000u)) {
            significand <<= 1;
            --exponent;
        }
        significand &= 0x007fffffu;
    }
    return sign | static_cast<std::uint64_t>(exponent + 1023 - 127) << 52 | significand << 29;
}

// -1, 0 or 1 as a < b, a == b or a > b; `unordered` when either is a NaN.
int compare_double_bits(std::uint64_t a, std::uint64_t b, int unordered)
{
    if (double_is_nan(a) || double_is_nan(b))
        return unordered;
    const std::uint64_t magnitude = 0x7fffffffffffffffull;
    if (((a | b) & magnitude) == 0)
        return 0;  // +0 == -0
    const std::int64_t key_a = a >> 63 ? -static_cast<std::int64_t>(a & magnitude) : static_cast<std::int64_t>(a);
    const std::int64_t key_b = b >> 63 ? -static_cast<std::int64_t>(b & magnitude) : static_cast<std::int64_t>(b);
    return key_a < key_b ? -1 : key_a > key_b;
}

}  // namespace

extern "C" float __addsf3(float a, float b)
{
    return std::bit_cast<float>(add_float_bits(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b)));
}

extern "C" double __extendsfdf2(float a)
{
    return std::bit_cast<double>(float_to_double_bits(std::bit_cast<std::uint32_t>(a)));
}

// libgcc's contract: a > b exactly when __gtdf2 is positive, a < b when __ltdf2 is negative;
// a NaN makes both false.
extern "C" int __gtdf2(double a, double b)
{
    return compare_double_bits(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b), -1);
}

extern "C" int __ltdf2(double a, double b)
{
    return compare_double_bits(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b), 1);
}
