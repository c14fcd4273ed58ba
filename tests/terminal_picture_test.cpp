// The terminal's pictures: where the 4:3 area goes, the colours of its half cells, the bytes
// that bring a screen from one frame to the next (played back on a model of a terminal), and
// the frame sent as a kitty graphics image.

#include "platform/terminal.h"
#include "terminal_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<std::vector<unsigned char>> &frames()
{
    static const std::vector<std::vector<unsigned char>> rendered = rendered_frames(89);
    return rendered;
}

const std::vector<unsigned char> &colours()
{
    static const std::vector<unsigned char> rgb = palette_8bit();
    return rgb;
}

TEST(PictureArea, LargestFourByThreeThatFitsAndCentred)
{
    struct {
        int columns, rows, area_columns, area_rows;
    } cases[] = {
        {80, 24, 64, 24},   {200, 60, 160, 60}, {100, 40, 100, 38}, {60, 20, 53, 20},
        {320, 100, 267, 100}, {10, 100, 10, 4}, {29, 11, 29, 11},   {1, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        int columns = 0, rows = 0;
        picture_area(c.columns, c.rows, &columns, &rows);
        EXPECT_EQ(columns, c.area_columns);
        EXPECT_EQ(rows, c.area_rows);
        picture_fit(c.columns, c.rows);
        int left, top;
        picture_place(&left, &top, &columns, &rows);
        EXPECT_EQ(left, (c.columns - c.area_columns) / 2);
        EXPECT_EQ(top, (c.rows - c.area_rows) / 2);
    }
}

// The plain definition: each half cell is the mean of the frame over the rectangle it covers,
// each frame pixel weighted by the part of it inside.
unsigned plain_average(const std::vector<unsigned char> &frame, int width, int height, int x, int y)
{
    const double x0 = x * 320.0 / width, x1 = (x + 1) * 320.0 / width;
    const double y0 = y * 200.0 / height, y1 = (y + 1) * 200.0 / height;
    double sum[3] = {0, 0, 0};
    for (int sy = static_cast<int>(y0); sy < 200 && sy < y1; ++sy)
        for (int sx = static_cast<int>(x0); sx < 320 && sx < x1; ++sx) {
            const double weight = (std::min(sx + 1.0, x1) - std::max<double>(sx, x0)) * (std::min(sy + 1.0, y1) - std::max<double>(sy, y0));
            for (int c = 0; c < 3; ++c)
                sum[c] += weight * colours()[3 * frame[static_cast<size_t>(sy * 320 + sx)] + static_cast<size_t>(c)];
        }
    const double area = (x1 - x0) * (y1 - y0);
    unsigned rgb = 0;
    for (int c = 0; c < 3; ++c)
        rgb = rgb << 8 | static_cast<unsigned>(sum[c] / area + 0.5);
    return rgb;
}

int largest_difference(unsigned a, unsigned b)
{
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255)));
    return largest;
}

TEST(PictureCells, AreTheAreaAverageOfTheFrame)
{
    const std::pair<int, int> sizes[] = {{80, 24}, {200, 60}, {37, 11}, {400, 150}};
    for (const auto &[columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        picture_fit(columns, rows);
        int left, top, width, height;
        picture_place(&left, &top, &width, &height);
        std::vector<unsigned> upper(static_cast<size_t>(width * height)), lower(upper.size());
        picture_cells(frames()[7].data(), colours().data(), upper.data(), lower.data());
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y * width + x);
                worst = std::max(worst, largest_difference(upper[i], plain_average(frames()[7], width, 2 * height, x, 2 * y)));
                worst = std::max(worst, largest_difference(lower[i], plain_average(frames()[7], width, 2 * height, x, 2 * y + 1)));
            }
        EXPECT_LE(worst, 1);  // a mean that ends in .5 may round either way
    }
}

TEST(Nearest256, IsTheClosestOfTheCubeAndTheGreys)
{
    auto colour_of = [](int index) -> unsigned {
        static const unsigned levels[6] = {0, 95, 135, 175, 215, 255};
        if (index >= 232) {
            const unsigned grey = 8 + 10 * static_cast<unsigned>(index - 232);
            return grey << 16 | grey << 8 | grey;
        }
        index -= 16;
        return levels[index / 36] << 16 | levels[index / 6 % 6] << 8 | levels[index % 6];
    };
    auto distance = [](unsigned a, unsigned b) {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>(a >> shift & 255) - static_cast<int>(b >> shift & 255);
            sum += d * d;
        }
        return sum;
    };
    std::vector<unsigned> samples = {0x000000, 0xFFFFFF, 0xFF0000, 0x808080, 0x767676, 0x5F5F5F, 0x737373};
    for (unsigned v = 0; v < 256; ++v)
        samples.push_back(v << 16 | v << 8 | v);
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i)
        samples.push_back(static_cast<unsigned>(random()) & 0xFFFFFF);
    for (const unsigned rgb : samples) {
        int best = 1 << 30;
        for (int index = 16; index < 256; ++index)
            best = std::min(best, distance(rgb, colour_of(index)));
        const int index = nearest_256(rgb);
        ASSERT_GE(index, 16);
        ASSERT_LE(index, 255);
        ASSERT_EQ(distance(rgb, colour_of(index)), best) << std::hex << rgb;
    }
}

// A terminal as far as these frames use one: cursor moves, colours, clearing, four glyphs, and
// the wait to wrap after the last column. Anything else fails the test.
const unsigned blank = 0xFFFFFFFEu;  // the terminal's own default colour

struct screen_model {
    int columns, rows;
    std::vector<unsigned> upper, lower;
    int row = 0, column = 0;
    bool wrap_pending = false;
    unsigned fg = blank, bg = blank;
    int repeated_colours = 0;

    screen_model(int c, int r) : columns(c), rows(r), upper(static_cast<size_t>(c * r), blank), lower(upper) {}

    void sgr(const std::vector<int> &p)
    {
        for (size_t i = 0; i < p.size(); ++i) {
            unsigned *target = p[i] == 38 ? &fg : p[i] == 48 ? &bg : nullptr;
            if (p[i] == 0) {
                fg = bg = blank;
            } else if (target && i + 4 < p.size() && p[i + 1] == 2) {
                const unsigned value = static_cast<unsigned>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
                repeated_colours += value == *target;
                *target = value;
                i += 4;
            } else if (target && i + 2 < p.size() && p[i + 1] == 5) {
                repeated_colours += static_cast<unsigned>(p[i + 2]) == *target;
                *target = static_cast<unsigned>(p[i + 2]);
                i += 2;
            } else {
                ADD_FAILURE() << "unexpected SGR " << p[i];
            }
        }
    }

    void glyph(unsigned top, unsigned bottom)
    {
        if (wrap_pending) {
            column = 0;
            ++row;
            wrap_pending = false;
        }
        ASSERT_LT(row, rows) << "the screen would scroll";
        upper[static_cast<size_t>(row * columns + column)] = top;
        lower[static_cast<size_t>(row * columns + column)] = bottom;
        if (column == columns - 1)
            wrap_pending = true;
        else
            ++column;
    }

    void play(const std::string &bytes)
    {
        ASSERT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u) << "a frame starts synchronized output";
        ASSERT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l") << "and ends it";
        for (size_t i = 0; i < bytes.size();) {
            if (bytes.compare(i, 3, "\xe2\x96\x80") == 0) {
                glyph(fg, bg);
                i += 3;
            } else if (bytes.compare(i, 3, "\xe2\x96\x84") == 0) {
                glyph(bg, fg);
                i += 3;
            } else if (bytes.compare(i, 3, "\xe2\x96\x88") == 0) {
                glyph(fg, fg);
                i += 3;
            } else if (bytes[i] == ' ') {
                glyph(bg, bg);
                ++i;
            } else if (bytes.compare(i, 2, "\x1b[") == 0) {
                size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
                    ++end;
                ASSERT_LT(end, bytes.size());
                const std::string parameters = bytes.substr(i + 2, end - i - 2);
                const char final = bytes[end];
                i = end + 1;
                if (parameters == "?2026" && (final == 'h' || final == 'l'))
                    continue;
                std::vector<int> p;
                for (size_t at = 0; at <= parameters.size();) {
                    const size_t semicolon = std::min(parameters.find(';', at), parameters.size());
                    p.push_back(semicolon > at ? std::atoi(parameters.substr(at, semicolon - at).c_str()) : -1);
                    at = semicolon + 1;
                }
                if (final == 'm') {
                    sgr(p);
                } else if (final == 'H') {
                    row = (p[0] < 1 ? 1 : p[0]) - 1;
                    column = (p.size() < 2 || p[1] < 1 ? 1 : p[1]) - 1;
                    wrap_pending = false;
                } else if (final == 'C') {
                    column = std::min(columns - 1, column + (p[0] < 1 ? 1 : p[0]));
                    wrap_pending = false;
                } else if (final == 'J' && p[0] == 2) {
                    std::fill(upper.begin(), upper.end(), bg);
                    std::fill(lower.begin(), lower.end(), bg);
                } else {
                    FAIL() << "unexpected sequence ESC [" << parameters << final;
                }
            } else {
                FAIL() << "unexpected byte " << static_cast<int>(static_cast<unsigned char>(bytes[i])) << " at " << i;
            }
        }
    }
};

// Every frame of the loop, then a full redraw, at several sizes and in both colour modes; the
// screen always ends up showing exactly the frame's cells.
TEST(PictureFrame, BringsTheScreenToEachFrame)
{
    const std::pair<int, int> sizes[] = {{80, 24}, {200, 60}, {29, 11}};
    for (const bool truecolour : {true, false})
        for (const auto &[columns, rows] : sizes) {
            SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows) + (truecolour ? " 24-bit" : " 256"));
            picture_fit(columns, rows);
            int left, top, width, height;
            picture_place(&left, &top, &width, &height);
            screen_model screen(columns, rows);
            std::vector<unsigned> upper(static_cast<size_t>(width * height)), lower(upper.size());
            size_t bytes = 0, full_bytes = 0;
            for (int n = 0; n < 89; ++n) {
                if (n == 50)
                    picture_forget();
                std::string out;
                picture_frame(frames()[static_cast<size_t>(n)].data(), colours().data(), truecolour, out);
                if (n == 0)
                    full_bytes = out.size();
                if (n >= 9)
                    bytes += out.size();
                EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, n == 0 || n == 50) << "frame " << n;
                screen.play(out);
                if (HasFatalFailure())
                    return;
                picture_cells(frames()[static_cast<size_t>(n)].data(), colours().data(), upper.data(), lower.data());
                int wrong = 0;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < columns; ++x) {
                        const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                        const size_t cell = static_cast<size_t>((y - top) * width + (x - left));
                        unsigned want_upper = inside ? upper[cell] : blank, want_lower = inside ? lower[cell] : blank;
                        if (inside && !truecolour) {
                            want_upper = static_cast<unsigned>(nearest_256(want_upper));
                            want_lower = static_cast<unsigned>(nearest_256(want_lower));
                        }
                        const size_t at = static_cast<size_t>(y * columns + x);
                        wrong += screen.upper[at] != want_upper || screen.lower[at] != want_lower;
                    }
                ASSERT_EQ(wrong, 0) << "cells wrong after frame " << n;
            }
            EXPECT_EQ(screen.repeated_colours, 0) << "a colour was set that was already set";
            const size_t average = bytes / 80;
            EXPECT_LT(average, full_bytes) << "only the changed cells are sent";
            std::printf("%s, %d x %d: %zu bytes per frame over frames 9..88, %zu for the first, full frame\n",
                        truecolour ? "24-bit colour" : "256 colours", columns, rows, average, full_bytes);
            ::testing::Test::RecordProperty((std::string(truecolour ? "truecolour_" : "colours256_") + std::to_string(columns) +
                                             "x" + std::to_string(rows) + "_bytes_per_frame"),
                                            static_cast<int>(average));
        }
}

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

TEST(KittyFrame, SendsEveryPixelInChunksOverTheArea)
{
    const std::vector<unsigned char> &frame = frames()[3];
    std::string out;
    kitty_frame(frame.data(), colours().data(), 12, 3, 75, 56, out);
    const std::string start = "\x1b[?2026h\x1b[4;13H";
    ASSERT_EQ(out.rfind(start, 0), 0u);
    ASSERT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
    std::vector<unsigned char> pixels;
    std::vector<std::string> controls;
    for (size_t at = start.size(); at < out.size() - 8;) {
        ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
        const size_t semicolon = out.find(';', at);
        const size_t end = out.find("\x1b\\", at);
        ASSERT_LT(semicolon, end);
        controls.push_back(out.substr(at + 3, semicolon - at - 3));
        const std::string payload = out.substr(semicolon + 1, end - semicolon - 1);
        ASSERT_LE(payload.size(), 4096u);
        ASSERT_EQ(payload.size() % 4, 0u);
        for (size_t i = 0; i < payload.size(); i += 4) {
            unsigned group = 0;
            for (size_t k = 0; k < 4; ++k) {
                const int value = base64_value(payload[i + k]);
                ASSERT_GE(value, 0);
                group = group << 6 | static_cast<unsigned>(value);
            }
            pixels.push_back(static_cast<unsigned char>(group >> 16));
            pixels.push_back(static_cast<unsigned char>(group >> 8));
            pixels.push_back(static_cast<unsigned char>(group));
        }
        at = end + 2;
    }
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls.front(), "a=T,f=24,s=320,v=200,i=1,p=1,c=75,r=56,C=1,q=2,m=1");
    for (size_t i = 1; i + 1 < controls.size(); ++i)
        EXPECT_EQ(controls[i], "m=1");
    EXPECT_EQ(controls.back(), "m=0");
    ASSERT_EQ(pixels.size(), 320u * 200 * 3);
    for (size_t i = 0; i < 320 * 200; ++i)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(pixels[3 * i + c], colours()[3 * frame[i] + c]) << "pixel " << i;
}

}  // namespace
