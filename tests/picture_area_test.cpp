// Where the windows of Linux and Windows place the picture: the largest 4:3 area in the middle.

#include "platform/picture_area.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(PictureArea, TheLargest4To3InTheMiddle)
{
    const struct {
        int width, height;
        screen_rect place;
    } cases[] = {
        {320, 240, {0, 0, 320, 240}},         // 4:3 itself
        {640, 400, {53, 0, 533, 400}},        // 16:10: bars left and right, the odd pixel to the right
        {1920, 1080, {240, 0, 1440, 1080}},   // 16:9
        {1366, 768, {171, 0, 1024, 768}},
        {1027, 768, {1, 0, 1024, 768}},       // three spare columns: the odd one at the right
        {800, 800, {0, 100, 800, 600}},       // square: bars above and below
        {390, 844, {0, 276, 390, 292}},       // a phone held upright
        {1001, 750, {0, 0, 1001, 750}},       // 750.75 rows rounded down still fill the height
        {3, 2, {0, 0, 3, 2}},
    };
    for (const auto &c : cases) {
        const screen_rect got = largest_four_by_three(c.width, c.height);
        EXPECT_EQ(got.left, c.place.left) << c.width << " x " << c.height;
        EXPECT_EQ(got.top, c.place.top) << c.width << " x " << c.height;
        EXPECT_EQ(got.width, c.place.width) << c.width << " x " << c.height;
        EXPECT_EQ(got.height, c.place.height) << c.width << " x " << c.height;
    }
}

// For every size up to 400 x 400: inside the window, touching two of its sides, within a pixel of
// 4:3, and centred to within one pixel.
TEST(PictureArea, EverySizeIsFilledOneWayAndCentred)
{
    for (int width = 1; width <= 400; ++width)
        for (int height = 1; height <= 400; ++height) {
            const screen_rect p = largest_four_by_three(width, height);
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            ASSERT_TRUE(p.left >= 0 && p.top >= 0 && p.left + p.width <= width && p.top + p.height <= height);
            ASSERT_TRUE(p.width == width || p.height == height);
            ASSERT_LT(std::abs(p.width * 3 - p.height * 4), 4) << p.width << " x " << p.height;
            ASSERT_LE(std::abs((width - p.width - p.left) - p.left), 1);
            ASSERT_LE(std::abs((height - p.height - p.top) - p.top), 1);
        }
}

}  // namespace
