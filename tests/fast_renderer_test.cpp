// draw_frame against the plain extended-precision loop it replaces, pixel for pixel, through a
// coordinate texture: over the loop's frames, over coefficients chosen so that many coordinates
// fall on or next to an integer, beyond the loop's ranges, and over many pairs drawn at random
// within them. MORVALE_SWEEP_PAIRS and MORVALE_SWEEP_SEED set the random part, so that
// tools/sweep.sh can run a much longer sweep with the same test.

#include "coordinate_texture.h"
#include "loop_ranges.h"
#include "morvale.h"
#include "platform/headless.h"
#include "warp/draw_frame.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;

#if defined(__SANITIZE_ADDRESS__)
constexpr long default_random_pairs = 10'000;  // the sanitizers make each frame slow
#else
constexpr long default_random_pairs = 100'000;
#endif

struct tally {
    long pairs = 0;
    long compared = 0;
    long different = 0;
};

unsigned char fast_frame[pixel_count];
unsigned char reference_frame[pixel_count];

// Draws one pair with both renderers and counts the pixels where they differ.
void compare(float taper_value, float bend_value, tally &counts)
{
    taper = taper_value;
    bend = bend_value;
    screen = fast_frame;
    draw_frame();
    screen = reference_frame;
    draw_frame_reference();
    long wrong = 0;
    for (int i = 0; i < pixel_count; ++i) {
        if (fast_frame[i] == reference_frame[i])
            continue;
        if (wrong++ == 0)
            ADD_FAILURE() << "taper " << std::hexfloat << taper_value << ", bend " << bend_value
                          << std::defaultfloat << ": pixel (" << i % 320 - 160 << ", "
                          << i / 320 - 100 << ") shows " << texture_coordinate << " = "
                          << int(fast_frame[i]) << ", the reference " << int(reference_frame[i]);
    }
    ++counts.pairs;
    counts.compared += pixel_count;
    counts.different += wrong;
}

void print_tally(const char *what, const tally &counts)
{
    std::printf("%c, %s: %ld pairs, %ld pixels compared, %ld different\n", texture_coordinate,
                what, counts.pairs, counts.compared, counts.different);
}

long environment_number(const char *name, long otherwise)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : otherwise;
}

// The float nearest `value`, and its neighbours up to two units in the last place either way.
void add_with_neighbours(std::vector<float> &values, double value)
{
    const float nearest = static_cast<float>(value);
    float below = nearest, above = nearest;
    values.push_back(nearest);
    for (int step = 0; step < 2; ++step) {
        below = std::nextafter(below, -INFINITY);
        above = std::nextafter(above, INFINITY);
        values.push_back(below);
        values.push_back(above);
    }
}

// Tapers for which some row's scale, row_taper + 0.4, lies at or next to a short binary
// fraction, so that s falls on or beside integers along that row; and short binary fractions
// themselves, whose products with the row number are exact.
std::vector<float> near_integer_tapers()
{
    std::vector<float> tapers = {0.0f, -0.0f, FLT_TRUE_MIN, taper_low, taper_high};
    for (int k = 9; k <= 35; k += 2)
        tapers.push_back(std::ldexp(1.0f, -k));
    for (int m = 1; m <= 31; m += 2)
        tapers.push_back(std::ldexp(static_cast<float>(m), -14));
    const double scales[] = {0.25, 0.3125, 0.375, 0.4375, 0.5, 0.5625};
    for (double scale : scales)
        for (int y : {-100, -99, -64, -50, -37, -25, -8, 3, 16, 25, 50, 64, 77, 99})
            if ((scale - 0.4) / y > 0 && (scale - 0.4) / y <= taper_high)
                add_with_neighbours(tapers, (scale - 0.4) / y);
    return tapers;
}

// Bends whose products with row and column are exact, so that t is an integer exactly where
// row_v is (every 25th row), and bends that put t at or beside an integer at chosen pixels.
std::vector<float> near_integer_bends()
{
    std::vector<float> bends = {0.0f, -0.0f, -FLT_TRUE_MIN, bend_low, bend_high};
    for (int k = 9; k <= 35; k += 2) {
        bends.push_back(std::ldexp(1.0f, -k));
        bends.push_back(-std::ldexp(1.0f, -k - 4));
    }
    for (int m = 1; m <= 35; m += 2)
        bends.push_back(std::ldexp(static_cast<float>(m), -14));
    for (int y : {-100, -75, -50, -33, -25, 7, 25, 50, 64, 75, 99})
        for (int x : {-160, -117, -80, -3, 5, 64, 101, 159}) {
            const double row_v = static_cast<float>(y * 0.64L + 64);
            for (double whole = std::floor(row_v) - 40; whole <= row_v + 40; whole += 7) {
                const double value = (whole - row_v) / (static_cast<double>(x) * y);
                if (value >= bend_low && value <= bend_high)
                    add_with_neighbours(bends, value);
            }
        }
    return bends;
}

}  // namespace

TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceOnTheLoopFrames)
{
    static tally counts;
    counts = {};
    const auto check = [](long, const unsigned char *pixels) {
        unsigned char *const shown = screen;
        std::vector<unsigned char> fast(pixels, pixels + pixel_count);
        tally frame_counts;
        compare(taper, bend, frame_counts);
        EXPECT_EQ(std::memcmp(fast.data(), fast_frame, pixel_count), 0) << "frame differs";
        counts.pairs += frame_counts.pairs;
        counts.compared += frame_counts.compared;
        counts.different += frame_counts.different;
        screen = shown;
    };
    ASSERT_EQ(headless_run(89, check), 1);
    print_tally("frames 0-88 of the loop", counts);
    EXPECT_EQ(counts.pairs, 89);
    EXPECT_EQ(counts.different, 0);
}

// Each near-integer taper with a spread of bends, and each near-integer bend with a spread of
// tapers, so that both coordinates meet their hard cases under both kinds of warp.
TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceWhereCoordinatesFallOnIntegers)
{
    const std::vector<float> tapers = near_integer_tapers();
    const std::vector<float> bends = near_integer_bends();
    const float spread_bends[] = {0.0f, bend_low, 0x1p-12f, 0.001f, bend_high};
    const float spread_tapers[] = {0.0f, taper_low, 0x1p-11f, 0.001f, taper_high};
    tally counts;
    for (float taper_value : tapers)
        for (float bend_value : spread_bends)
            compare(taper_value, bend_value, counts);
    for (float bend_value : bends)
        for (float taper_value : spread_tapers)
            compare(taper_value, bend_value, counts);
    print_tally("coordinates on and next to integers", counts);
    EXPECT_EQ(counts.different, 0);
}

// Far outside what the loop produces (the frame tool accepts coefficients up to 1000): tapers
// that shrink, mirror or magnify the picture and bends that shear it many rows per pixel.
TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceBeyondTheLoopRanges)
{
    const float values[] = {-1000.0f, -3.75f, -0.01f, -0.004f, 0.003f, 0.005f, 0.0125f, 0.1f,
                            1.0f, 7.0f, 1000.0f};
    tally counts;
    for (float taper_value : values)
        for (float bend_value : values)
            compare(taper_value, bend_value, counts);
    for (float value : values) {
        compare(value, 0.0f, counts);
        compare(0.0f, value, counts);
    }
    print_tally("beyond the loop's ranges", counts);
    EXPECT_EQ(counts.different, 0);
}

TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceForRandomPairsWithinTheLoopRanges)
{
    const long pairs = environment_number("MORVALE_SWEEP_PAIRS", default_random_pairs);
    std::mt19937 generator(static_cast<unsigned>(environment_number("MORVALE_SWEEP_SEED", 2026)));
    tally counts;
    for (long i = 0; i < pairs; ++i) {
        const float taper_value = between(generator, taper_low, taper_high);
        compare(taper_value, between(generator, bend_low, bend_high), counts);
        if (counts.different > 0)
            break;
    }
    print_tally("random pairs within the loop's ranges", counts);
    EXPECT_EQ(counts.different, 0);
}
