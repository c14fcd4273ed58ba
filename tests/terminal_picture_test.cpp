// The terminal's pictures: where the 4:3 area goes, the colours of its half cells, the bytes
// that bring a screen from one frame to the next (played back on a model of a terminal), and
// the frame sent as a kitty graphics image, held or through shared memory.

#include "platform/terminal/half_blocks.h"
#include "platform/terminal/kitty_image.h"
#include "platform/terminal/kitty_png.h"
#include "terminal_frames.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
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

// Real cells: xterm's 6 x 13, mlterm's 10 x 19, foot's 7 x 16, kitty's 9 x 18. The area is
// 4:3 in pixels to the nearest cell, so within 2 % where it spans 50 cells or more.
TEST(PictureArea, FollowsTheCellsShape)
{
    struct {
        int columns, rows, cell_width, cell_height, area_columns, area_rows;
    } cases[] = {
        {80, 24, 6, 13, 69, 24},   {160, 50, 6, 13, 144, 50}, {80, 24, 10, 19, 61, 24},
        {137, 45, 7, 16, 137, 45}, {200, 45, 7, 16, 137, 45}, {100, 60, 9, 18, 100, 38},
        {80, 24, 1, 2, 64, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " cells of " +
                     std::to_string(c.cell_width) + " x " + std::to_string(c.cell_height));
        picture_cell_shape(c.cell_width, c.cell_height);
        int columns = 0, rows = 0;
        picture_area(c.columns, c.rows, &columns, &rows);
        EXPECT_EQ(columns, c.area_columns);
        EXPECT_EQ(rows, c.area_rows);
        const double shape = static_cast<double>(columns * c.cell_width) / (rows * c.cell_height);
        EXPECT_NEAR(shape, 4.0 / 3, 4.0 / 3 * 0.02);
    }
    picture_cell_shape(1, 2);
}

int largest_difference(unsigned a, const double *exact)
{
    int largest = 0;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(static_cast<int>(a >> (16 - 8 * c) & 255) - static_cast<int>(exact[c] + 0.5)));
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
        const std::vector<double> exact = exact_half_cells(frames()[7], width, 2 * height);
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y * width + x);
                worst = std::max(worst, largest_difference(upper[i], &exact[static_cast<size_t>((2 * y * width + x) * 3)]));
                worst = std::max(worst, largest_difference(lower[i], &exact[static_cast<size_t>(((2 * y + 1) * width + x) * 3)]));
            }
        EXPECT_LE(worst, 1);  // a mean that ends in .5 may round either way
    }
}

// Over any 4 x 4 block of half cells the pattern's mean is the colour, within what 16
// thresholds can tell apart; near greys stay grey, so that no tint shows where there is none;
// and the pattern belongs to the place on screen: the same colour, the same index there.
TEST(Dithered256, AveragesToTheColourInAPatternFixedToTheScreen)
{
    std::vector<unsigned> samples = {0x000000, 0xFFFFFF, 0x808080, 0x7A6F5C, 0x3B2A1E, 0xC8A07E, 0xE3C3A9,
                                     0x5F5F5F, 0x010203, 0x9C8E86, 0xFF0000, 0x204060};
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i)
        samples.push_back(static_cast<unsigned>(random()) & 0xFFFFFF);
    for (const unsigned rgb : samples) {
        SCOPED_TRACE(testing::Message() << std::hex << rgb);
        const int at_x = static_cast<int>(random() % 200), at_y = static_cast<int>(random() % 120);
        double mean[3] = {0, 0, 0};
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
        const bool grey = std::max({r, g, b}) - std::min({r, g, b}) <= 12;
        for (int y = at_y; y < at_y + 4; ++y)
            for (int x = at_x; x < at_x + 4; ++x) {
                const int index = dithered_256(rgb, x, y);
                ASSERT_GE(index, 16);
                ASSERT_LE(index, 255);
                ASSERT_EQ(dithered_256(rgb, x + 4, y + 8), index);
                const unsigned shown = colour_of_256(static_cast<unsigned>(index));
                if (grey) {
                    ASSERT_TRUE((shown >> 16) == (shown & 255) && (shown >> 8 & 255) == (shown & 255)) << std::hex << shown;
                }
                for (int c = 0; c < 3; ++c)
                    mean[c] += (shown >> (16 - 8 * c) & 255) / 16.0;
            }
        // The widest step between neighbouring levels is 95 (cube) or 17 (greys); 16 thresholds
        // split it into sixteenths.
        const double step = grey ? 17 : 95;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean[c], grey ? (r + g + b) / 3.0 : (rgb >> (16 - 8 * c) & 255), step / 16 + 1) << "component " << c;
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

    int glyphs = 0;  // cells written

    void glyph(unsigned top, unsigned bottom)
    {
        ++glyphs;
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

// The screen after each frame of the loop at one size, played on the model.
struct frame_run {
    size_t bytes = 0;      // over frames 9..88, one cycle of the loop after the first frame
    double mean_error = 0;  // delta E of the half cells over the same frames, 24-bit only
    double worst_error = 0;
};

// Every frame of the loop, with a full redraw at frame 50: the screen always shows what the
// encoder says it shows, in 256 colours the dithered cells and in 24-bit colours within
// picture_close_enough or picture_still_enough of the exact means.
frame_run play_the_loop(int columns, int rows, bool truecolour)
{
    frame_run run;
    picture_fit(columns, rows);
    int left, top, width, height;
    picture_place(&left, &top, &width, &height);
    screen_model screen(columns, rows);
    std::vector<unsigned> upper(static_cast<size_t>(width * height)), lower(upper.size());
    std::vector<unsigned> shown_upper(upper.size()), shown_lower(upper.size());
    size_t full_bytes = 0;
    long counted = 0;
    for (int n = 0; n < 89; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> &frame = frames()[static_cast<size_t>(n)];
        if (n == 50)
            picture_forget();
        std::string out;
        picture_frame(frame.data(), colours().data(), truecolour, out);
        if (n == 0)
            full_bytes = out.size();
        if (n >= 9)
            run.bytes += out.size();
        EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, n == 0 || n == 50);
        const std::vector<unsigned> before_upper = screen.upper, before_lower = screen.lower;
        screen.glyphs = 0;
        screen.play(out);
        if (::testing::Test::HasFatalFailure())
            return run;
        if (!truecolour && n != 0 && n != 50) {
            int changed = 0;
            for (size_t at = 0; at < screen.upper.size(); ++at)
                changed += screen.upper[at] != before_upper[at] || screen.lower[at] != before_lower[at];
            EXPECT_EQ(screen.glyphs, changed) << "a cell was sent again as it was";
        }
        picture_cells(frame.data(), colours().data(), upper.data(), lower.data());
        picture_shown(shown_upper.data(), shown_lower.data());
        const std::vector<double> exact = exact_half_cells(frame, width, 2 * height);
        int wrong = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const size_t at = static_cast<size_t>(y * columns + x);
                if (x < left || x >= left + width || y < top || y >= top + height) {
                    const unsigned black = truecolour ? 0u : 16u;  // around the picture, as on a VGA monitor
                    wrong += screen.upper[at] != black || screen.lower[at] != black;
                    continue;
                }
                const size_t cell = static_cast<size_t>((y - top) * width + (x - left));
                wrong += screen.upper[at] != shown_upper[cell] || screen.lower[at] != shown_lower[cell];
                if (!truecolour) {
                    wrong += shown_upper[cell] != static_cast<unsigned>(dithered_256(upper[cell], x, 2 * y));
                    wrong += shown_lower[cell] != static_cast<unsigned>(dithered_256(lower[cell], x, 2 * y + 1));
                    continue;
                }
                for (int half = 0; half < 2; ++half) {
                    double rgb[3];
                    components(half == 0 ? shown_upper[cell] : shown_lower[cell], rgb);
                    const size_t exact_at = static_cast<size_t>(((2 * (y - top) + half) * width + (x - left)) * 3);
                    const double error = delta_e76(rgb, &exact[exact_at]);
                    // A colour sent as it is, is off by its rounding to whole components; the
                    // encoder reckons in floats.
                    const double bound = std::max({picture_close_enough, picture_still_enough, 1.0f}) + 0.01;
                    if (error > bound) {
                        ++wrong;
                        ADD_FAILURE() << "delta E " << error << " at " << x << ", " << 2 * y + half;
                    }
                    if (n >= 9) {
                        run.mean_error += error;
                        run.worst_error = std::max(run.worst_error, error);
                        ++counted;
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << "cells wrong";
        if (wrong)
            return run;
    }
    EXPECT_EQ(screen.repeated_colours, 0) << "a colour was set that was already set";
    EXPECT_LT(run.bytes / 80, full_bytes) << "only the changed cells are sent";
    if (counted)
        run.mean_error /= static_cast<double>(counted);
    return run;
}

TEST(PictureFrame, BringsTheScreenToEachFrame)
{
    const std::pair<int, int> sizes[] = {{80, 24}, {200, 60}, {29, 11}};
    for (const bool truecolour : {true, false})
        for (const auto &[columns, rows] : sizes) {
            SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows) + (truecolour ? " 24-bit" : " 256"));
            play_the_loop(columns, rows, truecolour);
            if (HasFatalFailure())
                return;
        }
}

// In 24-bit colour: half the bytes or less of the same frames sent in their exact colours (the
// encoder with both distances 0), and a picture that looks the same.
TEST(PictureFrame, HalfTheBytesOfExactColoursAndAlikeToTheEye)
{
    const std::pair<int, int> sizes[] = {{100, 40}, {200, 60}};
    const float close_enough = picture_close_enough, still_enough = picture_still_enough;
    for (const auto &[columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        picture_close_enough = picture_still_enough = 0;
        const frame_run exact = play_the_loop(columns, rows, true);
        picture_close_enough = close_enough;
        picture_still_enough = still_enough;
        EXPECT_LT(exact.worst_error, 1) << "only the rounding to whole components";
        const frame_run run = play_the_loop(columns, rows, true);
        EXPECT_LE(run.bytes, exact.bytes / 2);
        EXPECT_LE(run.mean_error, 1.0);
        EXPECT_LE(run.worst_error, 3.0);
        std::printf("%d x %d: %zu bytes per frame in exact colours, %zu now; delta E mean %.3f, largest %.3f\n", columns,
                    rows, exact.bytes / 80, run.bytes / 80, run.mean_error, run.worst_error);
    }
}

// A frame drawn again in full sends the same bytes: nothing in the picture depends on the time
// or on a random number, so what stands still does not flicker or crawl. Drawn again over
// itself, it sends nothing.
TEST(PictureFrame, TheSameFrameAgainIsTheSameBytesOrNone)
{
    for (const bool truecolour : {true, false}) {
        SCOPED_TRACE(truecolour ? "24-bit" : "256");
        picture_fit(100, 40);
        const unsigned char *frame = frames()[20].data();
        std::string first, again, over;
        picture_frame(frames()[19].data(), colours().data(), truecolour, first);
        picture_forget();
        first.clear();
        picture_frame(frame, colours().data(), truecolour, first);
        picture_frame(frame, colours().data(), truecolour, over);
        picture_forget();
        picture_frame(frame, colours().data(), truecolour, again);
        EXPECT_TRUE(again == first) << again.size() << " bytes against " << first.size();
        EXPECT_TRUE(over == "\x1b[?2026h\x1b[?2026l") << over.size() << " bytes";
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

std::string from_base64(const std::string &text)
{
    std::string out;
    unsigned group = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = base64_value(c);
        if (value < 0)
            break;  // the padding
        group = group << 6 | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(group >> bits & 0xFF);
        }
    }
    return out;
}

// A frame's kitty graphics commands, each its control data and its payload decoded, in the
// synchronized update at the cursor placed at (left, top) counted from 1.
struct kitty_command {
    std::string control, payload;
};

std::vector<kitty_command> kitty_commands(const std::string &out, int left, int top)
{
    const std::string start = "\x1b[?2026h\x1b[" + std::to_string(top) + ";" + std::to_string(left) + "H";
    EXPECT_EQ(out.rfind(start, 0), 0u);
    EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
    std::vector<kitty_command> commands;
    for (size_t at = start.size(); at < out.size() - 8;) {
        EXPECT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
        const size_t end = out.find("\x1b\\", at);
        if (end == std::string::npos)
            break;
        const size_t semicolon = std::min(out.find(';', at), end);
        const std::string payload = semicolon < end ? out.substr(semicolon + 1, end - semicolon - 1) : "";
        EXPECT_LE(payload.size(), 4096u);
        EXPECT_EQ(payload.size() % 4, 0u);
        commands.push_back({out.substr(at + 3, semicolon - at - 3), from_base64(payload)});
        at = end + 2;
    }
    return commands;
}

void add_word(std::string &words, const char *mark, int id)
{
    char word[24];
    std::snprintf(word, sizeof word, "%s%s%d", words.empty() ? "" : " ", mark, id);
    words += word;
}

std::string frame_rgb(const std::vector<unsigned char> &frame, const std::vector<unsigned char> &rgb)
{
    std::string pixels;
    for (const unsigned char index : frame)
        pixels.append(reinterpret_cast<const char *>(rgb.data()) + 3 * index, 3);
    return pixels;
}

// The held way: every image sent once, zlib-compressed in chunks, under the number it is then
// placed by; a frame seen before placed again by its number, and the last one's placement
// removed. Each case a run of frames (of the 89 rendered, or -N a frame all of index N), what
// each sends: "+I" an upload as image I, "I" a placement of image I, "-I" the placement of I
// removed, "xI" image I freed; "forget" and "palette" (the palette changed) before a frame.
TEST(KittyFrame, EachFrameUploadedOnceThenPlacedAgain)
{
    struct {
        const char *name;
        std::vector<std::string> steps;  // "frame: what it sends"
    } cases[] = {
        {"the first frame", {"3: +1 1"}},
        {"a new frame, then one seen before", {"3: +1 1", "4: +2 2 -1", "3: 1 -2", "3: 1"}},
        {"the loop's recurrence", {"9: +1 1", "10: +2 2 -1", "88: +3 3 -2", "9: 1 -3"}},
        {"forgotten, as a new size needs", {"3: +1 1", "4: +2 2 -1", "forget x1 x2", "3: +1 1"}},
        {"a palette changed", {"3: +1 1", "palette", "3: x1 +1 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kitty_start(false, 0);
        std::vector<unsigned char> rgb = colours();
        for (const std::string &step : c.steps) {
            SCOPED_TRACE(step);
            std::string out;
            std::string want = step.substr(step.find(' ') + 1);
            if (step.rfind("forget", 0) == 0) {
                kitty_forget(out);
                std::string got;
                for (size_t at = 0; (at = out.find("a=d,d=I,i=", at)) != std::string::npos; ++at)
                    add_word(got, "x", std::atoi(out.c_str() + at + 10));
                EXPECT_EQ(got, want);
                continue;
            }
            if (step == "palette") {
                std::swap(rgb[0], rgb[3 * 200]);
                continue;
            }
            const int number = std::atoi(step.c_str());
            const std::vector<unsigned char> frame =
                number >= 0 ? frames()[static_cast<size_t>(number)] : std::vector<unsigned char>(320 * 200, static_cast<unsigned char>(-number));
            kitty_frame(frame.data(), rgb.data(), 12, 3, 75, 56, out);
            std::string got, packed;
            int uploaded = 0;
            for (const kitty_command &command : kitty_commands(out, 13, 4)) {
                int id = 0, more = 0;
                if (std::sscanf(command.control.c_str(), "a=t,f=24,o=z,s=320,v=200,i=%d,q=2,m=%d", &id, &more) == 2) {
                    add_word(got, "+", id);
                    uploaded = id;
                    packed = command.payload;
                } else if (std::sscanf(command.control.c_str(), "m=%d", &more) == 1) {
                    EXPECT_GT(uploaded, 0) << "a chunk of no upload";
                    packed += command.payload;
                } else if (std::sscanf(command.control.c_str(), "a=p,i=%d,p=1,c=75,r=56,C=1,q=2", &id) == 1) {
                    add_word(got, "", id);
                } else if (std::sscanf(command.control.c_str(), "a=d,d=i,i=%d,p=1,q=2", &id) == 1) {
                    add_word(got, "-", id);
                } else if (std::sscanf(command.control.c_str(), "a=d,d=I,i=%d,q=2", &id) == 1) {
                    add_word(got, "x", id);
                } else {
                    ADD_FAILURE() << "unknown command " << command.control;
                }
                if (uploaded && more == 0 && !packed.empty()) {
                    std::string pixels(320 * 200 * 3, '\0');
                    uLongf length = static_cast<uLongf>(pixels.size());
                    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(pixels.data()), &length,
                                         reinterpret_cast<const Bytef *>(packed.data()), static_cast<uLong>(packed.size())),
                              Z_OK);
                    EXPECT_EQ(length, pixels.size());
                    EXPECT_TRUE(pixels == frame_rgb(frame, rgb)) << "image " << uploaded << " is not the frame";
                    packed.clear();
                }
            }
            EXPECT_EQ(got, want);
        }
    }
}

// The images held are bounded: once all the numbers are in use, a new frame takes the number
// of the one least lately shown, which stays away from the screen's.
TEST(KittyFrame, HoldsAtMostItsImagesAndReplacesTheOneLeastLatelyShown)
{
    kitty_start(false, 0);
    std::string out;
    for (int i = 1; i <= kitty_images_held_most; ++i) {
        const std::vector<unsigned char> frame(320 * 200, static_cast<unsigned char>(i));
        out.clear();
        kitty_frame(frame.data(), colours().data(), 0, 0, 40, 30, out);
        EXPECT_NE(out.find("a=t,f=24,o=z,s=320,v=200,i=" + std::to_string(i) + ","), std::string::npos) << i;
    }
    const std::vector<unsigned char> first(320 * 200, 1), fresh(320 * 200, 200);
    out.clear();
    kitty_frame(first.data(), colours().data(), 0, 0, 40, 30, out);  // shown again: 2 is the least lately
    EXPECT_EQ(out.find("a=t"), std::string::npos);
    out.clear();
    kitty_frame(fresh.data(), colours().data(), 0, 0, 40, 30, out);
    EXPECT_NE(out.find("a=t,f=24,o=z,s=320,v=200,i=2,"), std::string::npos);
    EXPECT_NE(out.find("a=p,i=2,p=1"), std::string::npos);
}

// Through shared memory: each frame its own object, holding the frame's RGB pixels, named in
// the command; the next one made once the terminal (here the test) has taken the last. One not
// taken is removed by the give-back, and by the next frame after a quarter of a second.
TEST(KittyFrame, ThroughSharedMemoryEachFrameAnObjectTheTerminalTakes)
{
    kitty_start(true, 0);
    std::vector<std::string> names;
    for (const int f : {3, 4}) {
        std::string out;
        kitty_frame(frames()[static_cast<size_t>(f)].data(), colours().data(), 12, 3, 75, 56, out);
        EXPECT_LE(out.size(), 200u);
        const std::vector<kitty_command> commands = kitty_commands(out, 13, 4);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].control, "a=T,t=s,f=24,s=320,v=200,S=192000,i=1,p=1,c=75,r=56,C=1,q=2");
        const std::string name = commands[0].payload;
        ASSERT_EQ(name.rfind("/morvale-" + std::to_string(getpid()) + "-", 0), 0u) << name;
        for (const std::string &before : names)
            EXPECT_NE(name, before);
        names.push_back(name);
        const int fd = shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0) << name;
        std::string pixels(320 * 200 * 3 + 1, '\0');
        EXPECT_EQ(read(fd, pixels.data(), pixels.size()), 320 * 200 * 3);
        pixels.pop_back();
        close(fd);
        EXPECT_TRUE(pixels == frame_rgb(frames()[static_cast<size_t>(f)], colours()));
        shm_unlink(name.c_str());  // as the terminal does once it has read it
    }
    std::string out;
    kitty_frame(frames()[5].data(), colours().data(), 12, 3, 75, 56, out);
    const std::string untaken = kitty_commands(out, 13, 4).at(0).payload;
    out.clear();
    kitty_frame(frames()[6].data(), colours().data(), 12, 3, 75, 56, out);  // a quarter of a second
    EXPECT_LT(shm_open(untaken.c_str(), O_RDONLY, 0), 0) << untaken << " left";
    const std::string last = kitty_commands(out, 13, 4).at(0).payload;
    kitty_give_back();
    EXPECT_LT(shm_open(last.c_str(), O_RDONLY, 0), 0) << last << " left";

    // The question's object: gone once the answer is in, whether the terminal took it or not.
    const std::string question = kitty_memory_question();
    ASSERT_EQ(question.rfind("\x1b_Gi=32,s=1,v=1,a=q,t=s,f=24;", 0), 0u);
    const std::string name = from_base64(question.substr(question.find(';') + 1));
    EXPECT_GE(shm_open(name.c_str(), O_RDONLY, 0), 0);
    kitty_memory_question_done();
    EXPECT_LT(shm_open(name.c_str(), O_RDONLY, 0), 0);
}

// The leave's bytes free every number an image may have.
TEST(KittyFrame, TheLeaveFreesEveryImageNumber)
{
    kitty_start(false, 0);
    const std::string leave = kitty_delete;
    EXPECT_LT(leave.size(), kitty_delete_capacity);
    for (int id = 1; id <= kitty_images_held_most; ++id)
        EXPECT_NE(leave.find("\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\"), std::string::npos) << id;
}

// Konsole's form: the frame as a PNG in chunks of at most 4096 base64 bytes, read back by
// libpng as the frame's colours, in a quarter of the bytes of the raw pixels or less.
TEST(KittyPngFrame, SendsTheFrameAsAPngInChunksOverTheArea)
{
    for (const int index : {0, 3, 60}) {
        const std::vector<unsigned char> &frame = frames()[static_cast<size_t>(index)];
        std::string out;
        kitty_png_frame(frame.data(), colours().data(), 12, 3, 75, 56, out);
        EXPECT_LT(out.size() * 4, 320u * 200 * 3 * 4 / 3) << "frame " << index << ": not a quarter of the raw pixels' base64";
        const std::string start = "\x1b[?2026h\x1b[4;13H";
        ASSERT_EQ(out.rfind(start, 0), 0u);
        ASSERT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
        std::string file;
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
                int padding = 0;
                for (size_t k = 0; k < 4; ++k) {
                    const int value = payload[i + k] == '=' ? (++padding, 0) : base64_value(payload[i + k]);
                    ASSERT_GE(value, 0);
                    group = group << 6 | static_cast<unsigned>(value);
                }
                for (int k = 0; k < 3 - padding; ++k)
                    file += static_cast<char>(group >> (16 - 8 * k) & 255);
            }
            at = end + 2;
        }
        ASSERT_GE(controls.size(), 2u);
        EXPECT_EQ(controls.front(), "a=T,f=100,i=1,p=1,c=75,r=56,C=1,q=2,m=1");
        for (size_t i = 1; i + 1 < controls.size(); ++i)
            EXPECT_EQ(controls[i], "m=1");
        EXPECT_EQ(controls.back(), "m=0");
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
        ASSERT_EQ(image.width, 320u);
        ASSERT_EQ(image.height, 200u);
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
        for (size_t i = 0; i < 320 * 200; ++i)
            for (size_t c = 0; c < 3; ++c)
                ASSERT_EQ(pixels[3 * i + c], colours()[3 * frame[i] + c]) << "frame " << index << ", pixel " << i;
    }
}

}  // namespace
