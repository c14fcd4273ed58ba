// Single pixels whose texel is known from the mapping's arithmetic, checked in draw_frame's
// output through the coordinate texture: each case names the texel column u and/or row v.

#include "coordinate_texture.h"
#include "morvale.h"
#include "warp/draw_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int unchecked = -1;

struct pixel_case {
    std::string what;
    float taper, bend;
    int x, y;
    int u, v;
};

constexpr float at_start = 0x1.0624dep-10f;  // 0.001, frame 0 of the loop, for both
constexpr float frame_12_taper = 0x1.3a92a4p-11f;
constexpr float frame_12_bend = 0x1.205bcp-9f;  // 0.0021999999881, the highest bend
constexpr float highest_taper = 0x1.0624dep-9f;
constexpr float lowest_bend = -0x1.a36e3p-13f;

std::vector<pixel_case> cases()
{
    std::vector<pixel_case> table = {
        {"unwarped: top-left corner", 0, 0, -160, -100, 0, 0},
        {"unwarped: bottom-right corner", 0, 0, 159, 99, 127, 127},
        {"unwarped: left column, bottom row", 0, 0, -160, 99, 0, 127},
        {"unwarped: right column, top row", 0, 0, 159, -100, 127, 0},
        {"unwarped: centre", 0, 0, 0, 0, 64, 64},
        // row_v is exact only after its float store; in extended precision it lies just below.
        {"row_v store, y = -75", 0, 0, 0, -75, unchecked, 16},
        {"row_v store, y = -50", 0, 0, 0, -50, unchecked, 32},
        {"row_v store, y = -25", 0, 0, 0, -25, unchecked, 48},
        {"row_v store, y = -75, start", at_start, at_start, 0, -75, unchecked, 16},
        {"row_v store, y = -50, start", at_start, at_start, 0, -50, unchecked, 32},
        {"row_v store, y = -25, start", at_start, at_start, 0, -25, unchecked, 48},
        {"frame 12: t = -8 exactly", frame_12_taper, frame_12_bend, 50, -96, unchecked, 120},
        // t is about -1.3e-15 there: truncation gives 0 where rounding down would give 127.
        {"top row, centre column", 0, 0, 0, -100, unchecked, 0},
        {"top row, centre column, start", at_start, at_start, 0, -100, unchecked, 0},
        {"start: top-left corner", at_start, at_start, -160, -100, 16, 16},
        {"start: bottom-right corner wraps", at_start, at_start, 159, 99, 15, 15},
        {"start: bottom-left, s = -15.84", at_start, at_start, -160, 99, 113, 111},
        {"start: top-right corner", at_start, at_start, 159, -100, 111, 113},
        {"start: s = -0.48 truncates to 0", at_start, at_start, -160, 3, 0, unchecked},
        {"start: s = -1.44 wraps to 127", at_start, at_start, -160, 9, 127, unchecked},
    };
    // On the centre row s is 0.4 * x + 64 rounded to extended precision, which at x = -5k falls
    // just short of the integer 64 - 2k, whatever the coefficients.
    const float pairs[][2] = {
        {0, 0}, {at_start, at_start}, {frame_12_taper, frame_12_bend}, {highest_taper, lowest_bend}};
    for (const auto &pair : pairs)
        for (int k = 1; k <= 31; ++k)
            table.push_back({"centre row, x = -5 * " + std::to_string(k), pair[0], pair[1], -5 * k,
                             0, 63 - 2 * k, 64});
    return table;
}

unsigned char frame[320 * 200];

void draw(float taper_value, float bend_value)
{
    screen = frame;
    taper = taper_value;
    bend = bend_value;
    draw_frame();
}

}  // namespace

TEST(COORDINATE_SUITE(RendererCases), PixelsShowTheirKnownTexel)
{
    for (const pixel_case &c : cases()) {
        const int expected = shown_coordinate(c.u, c.v);
        if (expected == unchecked)
            continue;
        draw(c.taper, c.bend);
        EXPECT_EQ(int(frame[(c.y + 100) * 320 + (c.x + 160)]), expected)
            << c.what << ": taper " << std::hexfloat << c.taper << ", bend " << c.bend
            << ", pixel (" << c.x << ", " << c.y << "), " << texture_coordinate;
    }
}

// Unwarped, the 128 texels span the screen: 64 columns take 3 screen columns and 64 take 2;
// 72 rows take 2 screen rows and 56 take 1. Every line of the screen is the same.
TEST(COORDINATE_SUITE(RendererCases), UnwarpedPictureCoversTheScreenInOrder)
{
    draw(0, 0);
    const int length = texture_holds_rows ? 200 : 320;
    std::vector<int> line(length), widths(128);
    for (int i = 0; i < length; ++i) {
        line[i] = texture_holds_rows ? frame[i * 320] : frame[i];
        ++widths[line[i]];
        if (i > 0) {
            EXPECT_LE(line[i - 1], line[i]) << "at " << i;
        }
    }
    int widths_of[4] = {};
    for (int width : widths)
        ++widths_of[width < 4 ? width : 0];
    if (texture_holds_rows) {
        EXPECT_EQ(widths_of[2], 72);
        EXPECT_EQ(widths_of[1], 56);
    } else {
        EXPECT_EQ(widths_of[3], 64);
        EXPECT_EQ(widths_of[2], 64);
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(frame[y * 320 + x], texture_holds_rows ? line[y] : line[x])
                << "pixel (" << x - 160 << ", " << y - 100 << ")";
}
