// The fast renderers against the plain extended-precision loop that they replace, pixel for
// pixel, through a coordinate texture: draw_frame, and the portable renderer with each extended
// type that this build can run, over the loop's frames, over coefficients chosen so that many
// coordinates fall on or next to an integer, beyond the loop's ranges, and over many pairs drawn
// at random within them. Each pair is drawn once by the loop and once by every renderer.
// MORVALE_SWEEP_PAIRS and MORVALE_SWEEP_SEED set the random part, so that bench/sweep.sh can
// run a much longer sweep with the same test.

#include "coordinate_texture.h"
#include "loop_ranges.h"
#include "morvale.h"
#include "headless_run.h"
#include "warp/draw_frame.h"
#include "warp/extended.h"
#include "warp/portable.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <type_traits>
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

// A renderer under test, with its frame and its counts.
struct renderer {
    const char *name;
    void (*draw)(unsigned char *out, float taper, float bend);
    std::vector<unsigned char> frame = std::vector<unsigned char>(pixel_count);
    tally counts = {};
};

void draw_frame_at(unsigned char *out, float, float)
{
    screen = out;
    draw_frame();
}

#if MORVALE_LANES
constexpr bool lanes_built = true;
#else
constexpr bool lanes_built = false;
#endif

// draw_frame, and the portable renderer with every extended type that it does not already use
// here: with the lanes built draw_frame is the lanes on this processor, without them it is the
// portable renderer with `wide`.
std::vector<renderer> renderers_under_test()
{
    std::vector<renderer> renderers;
    renderers.push_back({"draw_frame", draw_frame_at});
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
    if (lanes_built || !std::is_same_v<wide, long double>)
        renderers.push_back({"draw_frame_portable<long double>", draw_frame_portable<long double>});
#endif
    if (lanes_built || !std::is_same_v<wide, extended>)
        renderers.push_back({"draw_frame_portable<extended>", draw_frame_portable<extended>});
    return renderers;
}

unsigned char reference_frame[pixel_count];

// Draws one pair with the loop and with every renderer, and counts the pixels where each
// differs from the loop.
void compare(float taper_value, float bend_value, std::vector<renderer> &renderers)
{
    taper = taper_value;
    bend = bend_value;
    unsigned char *const shown = screen;
    screen = reference_frame;
    draw_frame_reference();
    for (renderer &r : renderers) {
        r.draw(r.frame.data(), taper_value, bend_value);
        long wrong = 0;
        if (std::memcmp(r.frame.data(), reference_frame, pixel_count) != 0) {
            for (int i = 0; i < pixel_count; ++i) {
                if (r.frame[i] == reference_frame[i])
                    continue;
                if (wrong++ == 0)
                    ADD_FAILURE() << r.name << ", taper " << std::hexfloat << taper_value
                                  << ", bend " << bend_value << std::defaultfloat << ": pixel ("
                                  << i % 320 - 160 << ", " << i / 320 - 100 << ") shows "
                                  << texture_coordinate << " = " << int(r.frame[i])
                                  << ", the reference " << int(reference_frame[i]);
            }
        }
        ++r.counts.pairs;
        r.counts.compared += pixel_count;
        r.counts.different += wrong;
    }
    screen = shown;
}

// One line per renderer; bench/sweep.sh adds up the lines of the random pairs.
void report(const char *what, const std::vector<renderer> &renderers)
{
    for (const renderer &r : renderers) {
        std::printf("%c, %s, %s: %ld pairs, %ld pixels compared, %ld different\n",
                    texture_coordinate, what, r.name, r.counts.pairs, r.counts.compared,
                    r.counts.different);
        EXPECT_EQ(r.counts.different, 0) << r.name;
    }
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
    // So small that x * row_bend moves a whole row_v by an extended unit or two only.
    for (float tiny : {0x1p-66f, -0x1p-66f, 0x1p-70f, -0x1p-74f})
        bends.push_back(tiny);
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
    static std::vector<renderer> renderers;
    renderers = renderers_under_test();
    static long frames;
    frames = 0;
    // The frame the loop itself drew with draw_frame must be the one drawn here again.
    const auto check = [](long, const unsigned char *pixels) {
        std::vector<unsigned char> shown(pixels, pixels + pixel_count);
        compare(taper, bend, renderers);
        EXPECT_EQ(std::memcmp(shown.data(), renderers[0].frame.data(), pixel_count), 0)
            << "frame " << frames << " differs";
        ++frames;
    };
    ASSERT_EQ(headless_run(89, check), 1);
    report("frames 0-88 of the loop", renderers);
    EXPECT_EQ(frames, 89);
}

// Each near-integer taper with a spread of bends, and each near-integer bend with a spread of
// tapers, so that both coordinates meet their hard cases under both kinds of warp.
TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceWhereCoordinatesFallOnIntegers)
{
    std::vector<renderer> renderers = renderers_under_test();
    const std::vector<float> tapers = near_integer_tapers();
    const std::vector<float> bends = near_integer_bends();
    const float spread_bends[] = {0.0f, bend_low, 0x1p-12f, 0.001f, bend_high};
    const float spread_tapers[] = {0.0f, taper_low, 0x1p-11f, 0.001f, taper_high};
    for (float taper_value : tapers)
        for (float bend_value : spread_bends)
            compare(taper_value, bend_value, renderers);
    for (float bend_value : bends)
        for (float taper_value : spread_tapers)
            compare(taper_value, bend_value, renderers);
    report("coordinates on and next to integers", renderers);
}

// Far outside what the loop produces (the frame tool accepts coefficients up to 1000): tapers
// that shrink, mirror or magnify the picture and bends that shear it many rows per pixel; and
// those at which the portable renderer leaves its fixed point for the extended arithmetic, a
// row's taper or bend reaching 1/2.
TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceBeyondTheLoopRanges)
{
    std::vector<renderer> renderers = renderers_under_test();
    const float values[] = {-1000.0f, -3.75f, -0.01f, -0.004f, 0.003f, 0.005f, 0.0125f, 0.1f,
                            1.0f, 7.0f, 1000.0f};
    for (float taper_value : values)
        for (float bend_value : values)
            compare(taper_value, bend_value, renderers);
    for (float value : values) {
        compare(value, 0.0f, renderers);
        compare(0.0f, value, renderers);
    }
    for (float edge : {0.5f / 99, 0.5f / 100, 0.5f / 64, 0.5f / 37}) {
        for (float value : {std::nextafter(edge, 0.0f), edge, std::nextafter(edge, 1.0f)}) {
            compare(value, value, renderers);
            compare(-value, -value, renderers);
            compare(-value, value, renderers);
        }
    }
    report("beyond the loop's ranges", renderers);
}

TEST(COORDINATE_SUITE(FastRenderer), MatchesTheReferenceForRandomPairsWithinTheLoopRanges)
{
    std::vector<renderer> renderers = renderers_under_test();
    const long pairs = environment_number("MORVALE_SWEEP_PAIRS", default_random_pairs);
    std::mt19937 generator(static_cast<unsigned>(environment_number("MORVALE_SWEEP_SEED", 2026)));
    for (long i = 0; i < pairs; ++i) {
        const float taper_value = between(generator, taper_low, taper_high);
        compare(taper_value, between(generator, bend_low, bend_high), renderers);
        if (::testing::Test::HasFailure())
            break;
    }
    report("random pairs within the loop's ranges", renderers);
}

// Single rows with stored values that no frame of the loop has, drawn by the portable renderer's
// row path and by the plain row: whole row_v of either sign and zero of either sign, where t at
// x = 0 is an integer exactly, with bends that move t either way from there.
template <typename W>
tally compare_rows(const char *name)
{
    const float row_vs[] = {0.0f, -0.0f, 3.0f, -3.0f, 16.0f, -16.0f, 0.5f, -0.5f, 127.0f, 0x1p-30f, -0x1p-30f};
    const float row_tapers[] = {0.0f, -0.0f, 0.001f, -0.001f, 0x1p-40f};
    const float row_bends[] = {0.0f, -0.0f, 0.001f, -0.001f, 0x1p-30f, -0x1p-30f, 0.3f, -0.3f};
    tally counts;
    portable::row_plan plan{};
    unsigned char got[320], expected[320];
    for (float row_v : row_vs)
        for (float row_taper : row_tapers)
            for (float row_bend : row_bends) {
                portable::draw_row_of<W>(plan, row_v, row_taper, row_bend, got);
                reference_row<W>(row_taper, row_bend, row_v, expected);
                long wrong = 0;
                for (int x = 0; x < 320; ++x) {
                    if (got[x] == expected[x])
                        continue;
                    if (wrong++ == 0)
                        ADD_FAILURE() << name << ", row_v " << std::hexfloat << row_v << ", row_taper "
                                      << row_taper << ", row_bend " << row_bend << std::defaultfloat
                                      << ": pixel " << x - 160 << " shows " << texture_coordinate << " = "
                                      << int(got[x]) << ", the plain row " << int(expected[x]);
                }
                ++counts.pairs;
                counts.compared += 320;
                counts.different += wrong;
            }
    std::printf("%c, rows the loop never makes, %s: %ld rows, %ld pixels compared, %ld different\n",
                texture_coordinate, name, counts.pairs, counts.compared, counts.different);
    return counts;
}

TEST(COORDINATE_SUITE(FastRenderer), PortableRowsMatchThePlainRowForRowValuesOutsideTheLoop)
{
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
    EXPECT_EQ(compare_rows<long double>("draw_frame_portable<long double>").different, 0);
#endif
    EXPECT_EQ(compare_rows<extended>("draw_frame_portable<extended>").different, 0);
}
