// The DOS program's float helpers (src/platform/dos/dos_float.cpp), built natively and checked
// against this machine's own IEEE arithmetic, bit for bit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

extern "C" float __addsf3(float a, float b);
extern "C" double __extendsfdf2(float a);
extern "C" int __gtdf2(double a, double b);
extern "C" int __ltdf2(double a, double b);

static std::uint32_t bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

static float from_bits(std::uint32_t value)
{
    return std::bit_cast<float>(value);
}

// A NaN is any NaN; the machine's own payload rules are not part of the contract.
static void expect_same_sum(float a, float b)
{
    const float expected = a + b;
    const float got = __addsf3(a, b);
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(got)) << std::hexfloat << a << " + " << b;
    else
        EXPECT_EQ(bits(got), bits(expected)) << std::hexfloat << a << " + " << b << " = " << got << ", not " << expected;
}

TEST(DosFloat, SumsAtTheHardPlaces)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float min_normal = std::numeric_limits<float>::min();
    const float min_subnormal = std::numeric_limits<float>::denorm_min();
    const float max = std::numeric_limits<float>::max();
    const struct {
        float a, b;
    } cases[] = {
        {0.0018f + 0.0002f - 0.0002f, 0.0002f},  // the frame loop's own steps
        {0.001f, -0.0003f},
        {0.0001000000047f, -0.0003f},
        {1.0f, 0x1p-24f},                   // a tie: stays even
        {1.0f + 0x1p-23f, 0x1p-24f},        // a tie: rounds up to even
        {1.0f, 0x1p-24f + 0x1p-47f},        // just past a tie
        {1.0f, -0x1p-25f},                  // below 1: the borrow renormalises
        {1.0f, -0x1p-24f},
        {0x1.fffffep0f, 0x1p-24f},          // rounds up and carries into the exponent
        {0x1.fffffep0f, 0x1.fffffep0f},
        {1.0f, -0x1.fffffep-1f},            // cancellation down to one bit
        {3.0f, -3.0f},                      // exact cancellation gives +0
        {-0.0f, -0.0f}, {0.0f, -0.0f}, {-0.0f, 5.0f},
        {1.0f, 0x1p-60f}, {-1.0f, 0x1p-60f},  // far apart: only the sticky bit is left
        {min_normal, -min_subnormal},      // into the subnormals
        {min_subnormal, min_subnormal},
        {min_normal - min_subnormal, min_subnormal},  // out of the subnormals
        {max, max}, {max, 0x1p103f}, {max, 0x1p102f}, {-max, -max},  // overflow, and just not
        {inf, 1.0f}, {inf, -inf}, {-inf, -inf}, {nan, 1.0f}, {1.0f, nan},
    };
    for (const auto &c : cases) {
        expect_same_sum(c.a, c.b);
        expect_same_sum(c.b, c.a);
    }
}

TEST(DosFloat, RandomSums)
{
    std::mt19937_64 random(20240601);
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t r = random();
        // Raw bits reach every class; near magnitudes make the cancellations, and the frame
        // loop's own range is drawn on its own.
        float a = from_bits(static_cast<std::uint32_t>(r));
        float b = from_bits(static_cast<std::uint32_t>(r >> 32));
        switch (i % 3) {
        case 1:
            b = from_bits((bits(a) & 0xff800000u) ^ (static_cast<std::uint32_t>(r >> 32) & 0x807fffffu));
            break;
        case 2:
            a = std::ldexp(static_cast<float>(r & 0xffffff), -35);
            b = std::ldexp(static_cast<float>(static_cast<std::int32_t>(r >> 40)), -34);
            break;
        }
        expect_same_sum(a, b);
        if (HasFailure())
            return;
    }
}

TEST(DosFloat, WideningIsExact)
{
    std::mt19937 random(7);
    const float table[] = {0.0f, -0.0f, 0.002f, 1e-45f, -0x1p-149f, 0x1.fffffcp-127f, 0x1p-126f,
                           std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity()};
    for (float value : table)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(__extendsfdf2(value)), std::bit_cast<std::uint64_t>(double(value)))
            << std::hexfloat << value;
    EXPECT_TRUE(std::isnan(__extendsfdf2(std::numeric_limits<float>::quiet_NaN())));
    for (int i = 0; i < 200000; ++i) {
        const float value = from_bits(random());
        if (std::isnan(value))
            continue;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(__extendsfdf2(value)), std::bit_cast<std::uint64_t>(double(value)))
            << std::hexfloat << value;
    }
}

TEST(DosFloat, ComparisonsWithDoubles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 0.002, double(0.002f), 0.0001, double(0.0001f), -0.0002, 1e-300,
                             -1e-300, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::denorm_min(), nan};
    for (double a : values) {
        for (double b : values) {
            EXPECT_EQ(__gtdf2(a, b) > 0, a > b) << a << " > " << b;
            EXPECT_EQ(__ltdf2(a, b) < 0, a < b) << a << " < " << b;
        }
    }
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t r = random();
        const double a = std::bit_cast<double>(r);
        const double b = i % 2 ? std::bit_cast<double>(r ^ (random() & 0x800fffffffffffffull)) : std::bit_cast<double>(random());
        ASSERT_EQ(__gtdf2(a, b) > 0, a > b) << a << " > " << b;
        ASSERT_EQ(__ltdf2(a, b) < 0, a < b) << a << " < " << b;
    }
}
