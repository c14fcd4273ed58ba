// Every pixel of both renderers, draw_frame and the plain reference loop, for the frames the loop
// draws and for coefficients drawn at random from the loop's ranges, against the MPFR model of
// the x87 arithmetic. With a coordinate texture a pixel is its own texel coordinate, so any
// error of one texel shows.

#include "coordinate_texture.h"
#include "loop_ranges.h"
#include "morvale.h"
#include "headless_run.h"
#include "warp/draw_frame.h"
#include "x87_reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;

struct tally {
    long frames = 0;
    long compared = 0;
    long different = 0;
};

// Adds one frame to the tally; the first wrong pixel of a frame is reported with its place.
void compare_frame(const char *renderer, const unsigned char *frame,
                   const std::vector<unsigned char> &u, const std::vector<unsigned char> &v,
                   float taper_value, float bend_value, tally &counts)
{
    long wrong = 0;
    for (int i = 0; i < pixel_count; ++i) {
        const int expected = shown_coordinate(u[i], v[i]);
        if (frame[i] == expected)
            continue;
        if (wrong++ == 0)
            ADD_FAILURE() << renderer << ", taper " << std::hexfloat << taper_value << ", bend "
                          << bend_value << std::defaultfloat << ": pixel (" << i % 320 - 160
                          << ", " << i / 320 - 100 << ") shows " << texture_coordinate << " = "
                          << int(frame[i]) << ", expected " << expected;
    }
    ++counts.frames;
    counts.compared += pixel_count;
    counts.different += wrong;
}

struct tallies {
    tally fast;
    tally reference;
};

// `frame` is draw_frame's; the reference loop draws the same coefficients into a frame of its own.
void compare_with_model(const unsigned char *frame, float taper_value, float bend_value,
                        tallies &counts)
{
    std::vector<unsigned char> u(pixel_count), v(pixel_count);
    x87_reference(taper_value, bend_value, u.data(), v.data());
    compare_frame("draw_frame", frame, u, v, taper_value, bend_value, counts.fast);

    std::vector<unsigned char> reference_frame(pixel_count);
    unsigned char *const shown = screen;
    screen = reference_frame.data();
    draw_frame_reference();
    screen = shown;
    compare_frame("draw_frame_reference", reference_frame.data(), u, v, taper_value, bend_value,
                  counts.reference);
}

void print_tally(const char *what, const tallies &counts)
{
    const std::pair<const char *, const tally *> renderers[] = {
        {"draw_frame", &counts.fast}, {"draw_frame_reference", &counts.reference}};
    for (const auto &[renderer, count] : renderers)
        std::printf("%c, %s, %s: %ld frames, %ld pixels compared, %ld different\n",
                    texture_coordinate, renderer, what, count->frames, count->compared,
                    count->different);
}

tallies loop_counts;

void check_shown_frame(long, const unsigned char *pixels)
{
    compare_with_model(pixels, taper, bend, loop_counts);
}

}  // namespace

// Frames 0 to 88: the first swing of bend, which drifts, and then one whole 80-frame cycle of
// both coefficients, after which the frames repeat.
TEST(COORDINATE_SUITE(Exactness), EveryPixelOfTheLoopFrames)
{
    loop_counts = {};
    ASSERT_EQ(headless_run(89, check_shown_frame), 1);

    print_tally("frames 0-88 of the loop", loop_counts);
    EXPECT_EQ(loop_counts.fast.frames, 89);
    EXPECT_EQ(loop_counts.fast.different, 0);
    EXPECT_EQ(loop_counts.reference.different, 0);
}

TEST(COORDINATE_SUITE(Exactness), EveryPixelForCoefficientsWithinTheLoopRanges)
{
    std::vector<std::pair<float, float>> pairs = {
        {0.0f, 0.0f},
        {taper_low, bend_low},
        {taper_low, bend_high},
        {taper_high, bend_low},
        {taper_high, bend_high},
    };
    std::mt19937 generator(1987);
    for (int i = 0; i < 300; ++i) {
        const float taper_value = between(generator, taper_low, taper_high);
        pairs.emplace_back(taper_value, between(generator, bend_low, bend_high));
    }

    std::vector<unsigned char> frame(pixel_count);
    screen = frame.data();
    tallies counts;
    for (const auto &[taper_value, bend_value] : pairs) {
        taper = taper_value;
        bend = bend_value;
        draw_frame();
        compare_with_model(frame.data(), taper_value, bend_value, counts);
    }

    print_tally("zero, the range corners and 300 random pairs", counts);
    EXPECT_EQ(counts.fast.different, 0);
    EXPECT_EQ(counts.reference.different, 0);
}
