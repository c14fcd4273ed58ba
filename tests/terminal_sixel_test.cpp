// The frame as a sixel image: decoded again, every pixel of the picture in its place in each
// size; and each colour register's percentages as near the palette as each terminal's rounding lets them.

#include "platform/terminal/sixel.h"
#include "terminal_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What decode makes of one image. Pixels lie row by row, width to a row, and register n has its
// red, green and blue percentages from 3 * n on. The other fields count only while error is empty.
struct sixel_image {
    int width = 0, height = 0;
    std::vector<int> pixels;             // the register of each pixel, -1 where none was drawn
    std::vector<int> percentages;        // 3 for each register, -1 where not defined
    std::string error;
};

// Reads decimal digits and leaves the position on the first byte that is not one, so callers step
// over the separator themselves. With no digit there it returns 0 and does not move.
int number_at(const std::string &text, size_t &at)
{
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return value;
}

// A decoder of the commands the encoder uses, as a terminal reads them.
sixel_image decode(const std::string &bytes)
{
    sixel_image image;
    image.percentages.assign(256 * 3, -1);
    const std::string start = "\x1bP0;1;0q\"1;1;";
    // The start is compared first, so a string too short to hold it is turned away before size() -
    // 2 could wrap around.
    if (bytes.compare(0, start.size(), start) != 0 || bytes.compare(bytes.size() - 2, 2, "\x1b\\") != 0) {
        image.error = "not one sixel image with raster attributes";
        return image;
    }
    size_t at = start.size();
    image.width = number_at(bytes, at);
    ++at;
    image.height = number_at(bytes, at);
    // Filled with -1, so that a pixel the encoder forgot differs from every palette index.
    image.pixels.assign(static_cast<size_t>(image.width * image.height), -1);
    int x = 0, band = 0, colour = -1;
    // Leaves out the two bytes of the closing ESC \, which are no sixel data.
    const size_t end = bytes.size() - 2;
    while (at < end) {
        const char c = bytes[at];
        int count = 1;
        // Both forms select the register: #5 alone, and #5;2;50;0;100, which also stores 50, 0 and
        // 100 at places 15 to 17.
        if (c == '#') {
            ++at;
            colour = number_at(bytes, at);
            if (at < end && bytes[at] == ';') {
                ++at;
                if (number_at(bytes, at) != 2) {
                    image.error = "a colour not in RGB";
                    return image;
                }
                for (int k = 0; k < 3; ++k) {
                    ++at;
                    image.percentages[static_cast<size_t>(3 * colour + k)] = number_at(bytes, at);
                }
            }
            continue;
        }
        // Back to the left edge of the same band, so that the next colour is laid over the same
        // six rows.
        if (c == '$') {
            x = 0;
            ++at;
            continue;
        }
        if (c == '-') {
            x = 0;
            ++band;
            ++at;
            continue;
        }
        // A repeat does not continue the loop: the byte after the count is the sixel to draw, so
        // !10~ falls through and draws ten columns.
        if (c == '!') {
            ++at;
            count = number_at(bytes, at);
        }
        // Six bits above 63, the lowest for the top row: ? is 0 and draws nothing, A is 2 and sets
        // the second row, ~ is 63 and sets all six.
        const int bits = bytes[at] - 63;
        if (bits < 0 || bits > 63) {
            image.error = "a byte that is no sixel at " + std::to_string(at);
            return image;
        }
        ++at;
        // The column advances even where no bit is set, which is how the encoder skips pixels that
        // belong to other colours.
        for (int n = 0; n < count; ++n, ++x)
            for (int r = 0; r < 6; ++r) {
                if (!(bits >> r & 1))
                    continue;
                const int y = 6 * band + r;
                // A height that is no multiple of 6 leaves part of the last band outside: of 481
                // rows, band 80 may use only its top bit.
                if (x >= image.width || y >= image.height || colour < 0) {
                    image.error = "a pixel outside the picture or of no colour";
                    return image;
                }
                image.pixels[static_cast<size_t>(y * image.width + x)] = colour;  // over what was there
            }
    }
    return image;
}

TEST(SixelFrame, EveryPixelInItsPlaceAtEachSize)
{
    const std::vector<std::vector<unsigned char>> frames = rendered_frames(12);
    const std::vector<unsigned char> rgb = palette_8bit();
    const struct {
        int width, height;
    } sizes[] = {{640, 480}, {960, 720}, {848, 636}, {320, 200}, {4, 3}, {641, 481}};
    for (const auto &size : sizes) {
        for (const int f : {0, 11}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", frame " + std::to_string(f));
            // sixel_frame is given no size, so it draws at the one set here; the fit must come
            // first for each size.
            sixel_fit(size.width, size.height);
            std::string out;
            sixel_frame(frames[static_cast<size_t>(f)].data(), rgb.data(), true, out);
            const sixel_image image = decode(out);
            // These assertions stop the test before the loops index pixels by the expected size,
            // which would be out of range for a smaller image.
            ASSERT_EQ(image.error, "");
            ASSERT_EQ(image.width, size.width);
            ASSERT_EQ(image.height, size.height);
            // Counted and checked once, since a shifted picture would otherwise report a failure
            // for each pixel.
            int wrong = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    // Nearest pixel of the 320 x 200 frame. The row is rounded down before it is
                    // multiplied by 320, so the order matters: at 640 x 480 the last pixel takes
                    // row 199 and column 319, index 63999.
                    const int index = frames[static_cast<size_t>(f)][static_cast<size_t>(y * 200 / size.height * 320 + x * 320 / size.width)];
                    const int shown = image.pixels[static_cast<size_t>(y * size.width + x)];
                    wrong += shown != index;
                    // An undrawn pixel has already been counted as wrong, and -1 would index
                    // before the percentages.
                    if (shown >= 0)
                        for (int c = 0; c < 3; ++c)
                            wrong += image.percentages[static_cast<size_t>(3 * shown + c)] !=
                                     sixel_percent(rgb[static_cast<size_t>(3 * shown + c)], true);
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Measured: xterm shows ((p * 65535) / 100) >> 8, mlterm, foot and konsole p * 255 / 100.
TEST(SixelColours, NearestThePaletteAsEachTerminalRounds)
{
    EXPECT_EQ(sixel_shown(50, true), 127);
    EXPECT_EQ(sixel_shown(50, false), 127);
    EXPECT_EQ(sixel_shown(1, true), 2);
    EXPECT_EQ(sixel_shown(1, false), 2);
    EXPECT_EQ(sixel_shown(3, true), 7);
    EXPECT_EQ(sixel_shown(3, false), 7);
    // Here the two roundings part: 99 * 65535 / 100 is 64879, and shifted by 8 it is 253, while 99
    // * 255 / 100 is 252.
    EXPECT_EQ(sixel_shown(99, true), 253);
    EXPECT_EQ(sixel_shown(99, false), 252);
    EXPECT_EQ(sixel_shown(100, true), 255);
    EXPECT_EQ(sixel_shown(29, true), 74);
    EXPECT_EQ(sixel_shown(29, false), 73);
    const std::vector<unsigned char> rgb = palette_8bit();
    for (const bool xterm : {true, false}) {
        SCOPED_TRACE(xterm ? "xterm" : "others");
        int largest = 0;
        for (int value = 0; value < 256; ++value) {
            // There and back: the percentage chosen for the value, then what the terminal makes of
            // it.
            const int difference = std::abs(sixel_shown(sixel_percent(value, xterm), xterm) - value);
            for (int p = 0; p <= 100; ++p)
                ASSERT_LE(difference, std::abs(sixel_shown(p, xterm) - value)) << value << " is nearer at " << p;
            largest = std::max(largest, difference);
        }
        // Neighbouring percentages show 2 or 3 apart, so the nearest is at most 1 away, within
        // this limit.
        EXPECT_LE(largest, 2);
        int palette_largest = 0;
        for (const unsigned char value : rgb)
            palette_largest = std::max(palette_largest, std::abs(sixel_shown(sixel_percent(value, xterm), xterm) - value));
        EXPECT_LE(palette_largest, 2);
        std::printf("largest difference from the palette, %s: %d of 255\n", xterm ? "xterm" : "others", palette_largest);
    }
}

// The picture is 4n x 3n for the largest n that fits both the area and the terminal's limit, where
// 0 means no limit. For 480 x 299 the width allows 120 and the height 99, giving 396 x 297. An
// area of 2 x 2 still gets 4 x 3, as n never falls below 1.
TEST(SixelSize, TheLargestFourByThreeThatFits)
{
    const struct {
        int width, height, largest_width, largest_height, picture_width, picture_height;
    } cases[] = {
        {960, 637, 0, 0, 848, 636}, {1000, 1000, 0, 0, 1000, 750}, {640, 480, 0, 0, 640, 480},
        {2000, 1500, 1000, 1000, 1000, 750}, {480, 299, 480, 312, 396, 297}, {2, 2, 0, 0, 4, 3},
    };
    for (const auto &c : cases) {
        int width = 0, height = 0;
        sixel_size(c.width, c.height, c.largest_width, c.largest_height, &width, &height);
        EXPECT_EQ(width, c.picture_width) << c.width << " x " << c.height;
        EXPECT_EQ(height, c.picture_height) << c.width << " x " << c.height;
    }
}

}  // namespace
