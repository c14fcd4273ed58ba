// The terminal's pictures: where the 4:3 area goes, the colours of its half cells, the bytes
// that bring a screen from one frame to the next (played back on a model of a terminal), and
// the frame sent as a kitty graphics image.

#include "platform/terminal/half_blocks.h"
#include "platform/terminal/kitty_image.h"
#include "terminal_frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Rendered once, at the first call, and shared by the tests through a const reference, so no test
// can alter what another sees. The 89 frames are numbered 0 to 88, which is as far as
// play_the_loop goes.
const std::vector<std::vector<unsigned char>> &frames()
{
    static const std::vector<std::vector<unsigned char>> rendered = rendered_frames(89);
    return rendered;
}

// Three bytes for each colour index, red, green, blue: index 5 is at bytes 15 to 17. Built at the
// first call, as the frames are.
const std::vector<unsigned char> &colours()
{
    static const std::vector<unsigned char> rgb = palette_8bit();
    return rgb;
}

// Cells count as 1 x 2 here, so 24 rows are 48 units high and the area 48 * 4 / 3 = 64 columns
// wide. Where the width is what limits, 100 columns want 75 units, 37.5 rows, and get 38.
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
        // The division drops the odd cell, which goes to the right or the bottom: 60 columns with
        // an area of 53 leave 7, 3 of them on the left and 4 on the right.
        EXPECT_EQ(left, (c.columns - c.area_columns) / 2);
        EXPECT_EQ(top, (c.rows - c.area_rows) / 2);
    }
}

// Real cells: xterm's 6 x 13, mlterm's 10 x 19, foot's 7 x 16, kitty's 9 x 18. The area is
// 4:3 in pixels to the nearest cell, so within 2 % where it spans 50 cells or more.
TEST(PictureArea, FollowsTheCellsShape)
{
    // With 6 x 13 cells, 24 rows are 312 pixels high and want 416 pixels of width, 69.3 cells:
    // hence 69.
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
        // Taken from the rounded cells: 69 x 24 of 6 x 13 is 414 / 312 = 1.327, and the tolerance
        // is about 0.027 either side of 1.333.
        const double shape = static_cast<double>(columns * c.cell_width) / (rows * c.cell_height);
        EXPECT_NEAR(shape, 4.0 / 3, 4.0 / 3 * 0.02);
    }
    // The cell shape outlives the test, and the other sizes in these tests are reckoned with 1 x
    // 2. The loop above has no fatal assertion, so a failed case still gets here.
    picture_cell_shape(1, 2);
}

// Compares a packed 0xRRGGBB colour with three exact components, each rounded to the nearest whole
// number first (127.5 counts as 128), and returns the largest of the three distances.
int largest_difference(unsigned a, const double *exact)
{
    int largest = 0;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(static_cast<int>(a >> (16 - 8 * c) & 255) - static_cast<int>(exact[c] + 0.5)));
    return largest;
}

TEST(PictureCells, AreTheAreaAverageOfTheFrame)
{
    // The area of 400 x 150 has 400 x 300 half cells, more than the frame's 320 x 200 pixels, so
    // there a half cell covers less than a pixel. The other sizes average several pixels into one.
    const std::pair<int, int> sizes[] = {{80, 24}, {200, 60}, {37, 11}, {400, 150}};
    for (const auto &[columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        picture_fit(columns, rows);
        int left, top, width, height;
        picture_place(&left, &top, &width, &height);
        // One entry for each cell of the area, not of the terminal, so the buffers can be sized
        // once picture_place has told the area.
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
    // A fixed seed: the same 300 colours and the same places come up in each run, so a failure can
    // be repeated.
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i)
        samples.push_back(static_cast<unsigned>(random()) & 0xFFFFFF);
    for (const unsigned rgb : samples) {
        SCOPED_TRACE(testing::Message() << std::hex << rgb);
        // The block may start at any place, not just at a multiple of 4. Here y counts half cells,
        // two to a row of the terminal.
        const int at_x = static_cast<int>(random() % 200), at_y = static_cast<int>(random() % 120);
        double mean[3] = {0, 0, 0};
        const int r = static_cast<int>(rgb >> 16), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
        // Near grey means that the components lie within 12 of each other: 0x010203 spreads over 2
        // and counts, 0x9C8E86 spreads over 22 and does not.
        const bool grey = std::max({r, g, b}) - std::min({r, g, b}) <= 12;
        for (int y = at_y; y < at_y + 4; ++y)
            for (int x = at_x; x < at_x + 4; ++x) {
                const int index = dithered_256(rgb, x, y);
                // Indices below 16 are the colours that a terminal's user or theme may change, so
                // what they would show is not known.
                ASSERT_GE(index, 16);
                ASSERT_LE(index, 255);
                // The pattern repeats after 4 columns and after 8 half rows, which is 4 rows of
                // cells.
                ASSERT_EQ(dithered_256(rgb, x + 4, y + 8), index);
                const unsigned shown = colour_of_256(static_cast<unsigned>(index));
                if (grey) {
                    ASSERT_TRUE((shown >> 16) == (shown & 255) && (shown >> 8 & 255) == (shown & 255)) << std::hex << shown;
                }
                // Sixteen half cells add a sixteenth each, so the sums are already the means.
                for (int c = 0; c < 3; ++c)
                    mean[c] += (shown >> (16 - 8 * c) & 255) / 16.0;
            }
        // The widest step between neighbouring levels is 95 (cube) or 17 (greys); 16 thresholds
        // split it into sixteenths.
        const double step = grey ? 17 : 95;
        // A grey may be off by 17 / 16 + 1, about 2.1, and other colours by 95 / 16 + 1, about
        // 6.9. As a near grey is shown without tint, each of its components is held to the mean of
        // the three: 2 for 0x010203.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean[c], grey ? (r + g + b) / 3.0 : (rgb >> (16 - 8 * c) & 255), step / 16 + 1) << "component " << c;
    }
}

// A terminal as far as these frames use one: cursor moves, colours, clearing, four glyphs, and
// the wait to wrap after the last column. Anything else fails the test.
const unsigned blank = 0xFFFFFFFEu;  // the terminal's own default colour

// Bytes go in through play, which hands colours to sgr and characters to glyph; the test then
// reads upper and lower. These hold packed RGB values or palette indices, whichever the bytes set,
// and blank is neither, so a cell that was never painted cannot pass for a painted one.
struct screen_model {
    int columns, rows;
    std::vector<unsigned> upper, lower;
    // The cursor, counted from 0, while the sequences count from 1.
    int row = 0, column = 0;
    bool wrap_pending = false;
    unsigned fg = blank, bg = blank;
    int repeated_colours = 0;

    // The copy of upper into lower depends on upper being declared first, since members are
    // initialised in the order of their declaration.
    screen_model(int c, int r) : columns(c), rows(r), upper(static_cast<size_t>(c * r), blank), lower(upper) {}

    // One sequence may set several things: for 38;2;1;2;3;48;5;16 the first colour takes five
    // parameters and the second three. An empty parameter arrives as -1 and is reported as
    // unexpected.
    void sgr(const std::vector<int> &p)
    {
        for (size_t i = 0; i < p.size(); ++i) {
            unsigned *target = p[i] == 38 ? &fg : p[i] == 48 ? &bg : nullptr;
            if (p[i] == 0) {
                fg = bg = blank;
            } else if (target && i + 4 < p.size() && p[i + 1] == 2) {
                const unsigned value = static_cast<unsigned>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
                // Compared before the assignment below replaces the old value. After a reset the
                // old value is blank, which equals no colour, so the first colour set then never
                // counts as repeated.
                repeated_colours += value == *target;
                *target = value;
                // Steps over the mode and the three components; the loop's own increment steps
                // over the 38 or 48.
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

    // The last column does not move the cursor on; the next glyph does. With 80 columns a glyph in
    // column 79 stays there with the wrap pending, and the one after it goes to column 0 of the
    // next row. So the bottom right cell can be filled without a scroll.
    void glyph(unsigned top, unsigned bottom)
    {
        ++glyphs;
        if (wrap_pending) {
            column = 0;
            ++row;
            wrap_pending = false;
        }
        // A failure here leaves this function but not play, which goes on through the bytes. The
        // caller finds out by HasFatalFailure.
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
        // The check before it has shown that there are at least 8 bytes, so the subtraction cannot
        // go below zero.
        ASSERT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l") << "and ends it";
        for (size_t i = 0; i < bytes.size();) {
            // The upper half block: its ink is the top half, the background shows below. The lower
            // half block after it is the reverse, and the full block and the space give one colour
            // to both halves.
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
                // Parameters run up to the first byte from 0x40 to 0x7E, which names the sequence.
                // A byte of 0x80 or more does not end it, whether char is signed or not.
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
                    ++end;
                ASSERT_LT(end, bytes.size());
                const std::string parameters = bytes.substr(i + 2, end - i - 2);
                const char final = bytes[end];
                i = end + 1;
                // Taken out before the numbers are read, since the question mark would make atoi
                // return 0.
                if (parameters == "?2026" && (final == 'h' || final == 'l'))
                    continue;
                std::vector<int> p;
                // The comparison is <= so that an empty string still gives one parameter, and a
                // semicolon at the end one more: "5;" becomes 5 and -1. So p[0] exists in each
                // branch below.
                for (size_t at = 0; at <= parameters.size();) {
                    const size_t semicolon = std::min(parameters.find(';', at), parameters.size());
                    p.push_back(semicolon > at ? std::atoi(parameters.substr(at, semicolon - at).c_str()) : -1);
                    at = semicolon + 1;
                }
                if (final == 'm') {
                    sgr(p);
                } else if (final == 'H') {
                    // A position left out or 0 means 1: ESC [ H goes to the top left corner, and
                    // 3;14 to row 2, column 13 of the model.
                    row = (p[0] < 1 ? 1 : p[0]) - 1;
                    column = (p.size() < 2 || p[1] < 1 ? 1 : p[1]) - 1;
                    wrap_pending = false;
                } else if (final == 'C') {
                    // Moving right stops at the last column and never wraps; a count left out or 0
                    // means 1.
                    column = std::min(columns - 1, column + (p[0] < 1 ? 1 : p[0]));
                    wrap_pending = false;
                } else if (final == 'J' && p[0] == 2) {
                    // Clearing paints with the background in force, so after a black background
                    // the screen is black and not blank. The cursor stays where it is.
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
    // The fit comes first: picture_place then tells the area for this size, and the buffers below
    // are sized from it.
    picture_fit(columns, rows);
    int left, top, width, height;
    picture_place(&left, &top, &width, &height);
    // The model starts blank throughout, so the first frame has to paint the border too, or its
    // cells are counted as wrong.
    screen_model screen(columns, rows);
    std::vector<unsigned> upper(static_cast<size_t>(width * height)), lower(upper.size());
    std::vector<unsigned> shown_upper(upper.size()), shown_lower(upper.size());
    size_t full_bytes = 0;
    long counted = 0;
    for (int n = 0; n < 89; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const std::vector<unsigned char> &frame = frames()[static_cast<size_t>(n)];
        // The encoder forgets while the model keeps the picture of frame 49, so frame 50 has to
        // put the screen right whatever was on it.
        if (n == 50)
            picture_forget();
        std::string out;
        picture_frame(frame.data(), colours().data(), truecolour, out);
        if (n == 0)
            full_bytes = out.size();
        if (n >= 9)
            run.bytes += out.size();
        // Clearing the screen belongs to a full redraw; in any other frame it would show as a
        // flash and cost the whole picture again.
        EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, n == 0 || n == 50);
        const std::vector<unsigned> before_upper = screen.upper, before_lower = screen.lower;
        screen.glyphs = 0;
        screen.play(out);
        // The assertions in play end play alone. Without this check the comparison would go on
        // with a screen that was only partly drawn.
        if (::testing::Test::HasFatalFailure())
            return run;
        // A changed cell needs at least one glyph, so equal counts mean that none was spent on a
        // cell that stayed as it was. The two full redraws send unchanged cells by design and are
        // left out.
        if (!truecolour && n != 0 && n != 50) {
            int changed = 0;
            for (size_t at = 0; at < screen.upper.size(); ++at)
                changed += screen.upper[at] != before_upper[at] || screen.lower[at] != before_lower[at];
            EXPECT_EQ(screen.glyphs, changed) << "a cell was sent again as it was";
        }
        // Two views of the same area: upper and lower hold the colours wanted for this frame,
        // shown_upper and shown_lower those that the encoder takes to be on the screen.
        picture_cells(frame.data(), colours().data(), upper.data(), lower.data());
        picture_shown(shown_upper.data(), shown_lower.data());
        const std::vector<double> exact = exact_half_cells(frame, width, 2 * height);
        int wrong = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const size_t at = static_cast<size_t>(y * columns + x);
                // In a terminal of 80 x 24 the area is columns 8 to 71, so 0 to 7 and 72 to 79
                // have to be black.
                if (x < left || x >= left + width || y < top || y >= top + height) {
                    const unsigned black = truecolour ? 0u : 16u;  // around the picture, as on a VGA monitor
                    wrong += screen.upper[at] != black || screen.lower[at] != black;
                    continue;
                }
                const size_t cell = static_cast<size_t>((y - top) * width + (x - left));
                // Holds in both modes: if the encoder's record and the screen drifted apart, later
                // frames would leave out cells that need sending.
                wrong += screen.upper[at] != shown_upper[cell] || screen.lower[at] != shown_lower[cell];
                if (!truecolour) {
                    // The dithering takes the place on the screen, x and 2 * y, not the place
                    // within the area that cell stands for; the lower half is one line further
                    // down.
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
                    // With both distances at 0 the bound is still 1.01, which leaves room for the
                    // rounding.
                    if (error > bound) {
                        ++wrong;
                        ADD_FAILURE() << "delta E " << error << " at " << x << ", " << 2 * y + half;
                    }
                    // The same frames as are counted in run.bytes, so that size and error describe
                    // the same 80 frames.
                    if (n >= 9) {
                        run.mean_error += error;
                        run.worst_error = std::max(run.worst_error, error);
                        ++counted;
                    }
                }
            }
        EXPECT_EQ(wrong, 0) << "cells wrong";
        // Stops at the first frame with wrong cells, as the frames after it build on the same
        // screen. The totals returned are then partial.
        if (wrong)
            return run;
    }
    EXPECT_EQ(screen.repeated_colours, 0) << "a colour was set that was already set";
    // Frames 9 to 88 are 80 frames. Their average includes the full redraw at frame 50 and must
    // still be below the size of the first frame.
    EXPECT_LT(run.bytes / 80, full_bytes) << "only the changed cells are sent";
    if (counted)
        run.mean_error /= static_cast<double>(counted);
    // In 256 colours nothing is added to the errors, so both stay 0 and the division is skipped.
    return run;
}

TEST(PictureFrame, BringsTheScreenToEachFrame)
{
    // The three sizes differ in their border: 80 x 24 and 200 x 60 have one at the left and right,
    // 29 x 11 has none.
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
    // These two are global settings of the encoder, kept here to be put back after the exact run;
    // later tests would otherwise run with 0.
    const float close_enough = picture_close_enough, still_enough = picture_still_enough;
    for (const auto &[columns, rows] : sizes) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        picture_close_enough = picture_still_enough = 0;
        const frame_run exact = play_the_loop(columns, rows, true);
        // play_the_loop returns here even when its checks fail, so the settings are put back in
        // that case too.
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
        // Another frame goes first, so that the two full drawings of frame 20 have different
        // pasts: one follows frame 19, the other frame 20 itself. The string is then cleared to
        // hold frame 20 alone.
        picture_frame(frames()[19].data(), colours().data(), truecolour, first);
        picture_forget();
        first.clear();
        picture_frame(frame, colours().data(), truecolour, first);
        // Nothing is forgotten in between, so what is left is the start and end of synchronized
        // output, 16 bytes.
        picture_frame(frame, colours().data(), truecolour, over);
        picture_forget();
        picture_frame(frame, colours().data(), truecolour, again);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of
        // escape sequences.
        EXPECT_TRUE(again == first) << again.size() << " bytes against " << first.size();
        EXPECT_TRUE(over == "\x1b[?2026h\x1b[?2026l") << over.size() << " bytes";
    }
}

// The value of a base64 digit: A is 0, a is 26, 0 is 52. Any other character gives -1, the padding
// sign included, which the caller has to deal with first.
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

// A frame not sent before: uploaded deflated, in chunks, then placed over the area; the same
// frame again: only placed, some tens of bytes; another: uploaded as the next image, placed, and
// the last one's placement removed (its data kept).
TEST(KittyFrame, EachDistinctFrameIsSentOnceDeflatedThenOnlyPlaced)
{
    // The ids expected below start at 100, so the test must not depend on images sent before it.
    kitty_forget();
    const std::vector<unsigned char> &frame = frames()[3];
    std::string out;
    // Column 12 and row 3 count from 0, and the cursor is therefore sent to 4;13. The 75 x 56
    // cells return as c and r in the placement.
    kitty_frame(frame.data(), colours().data(), 12, 3, 75, 56, out);
    const std::string start = "\x1b[?2026h\x1b[4;13H";
    const std::string placed = "\x1b_Ga=p,i=100,p=1,c=75,r=56,C=1,q=2\x1b\\\x1b[?2026l";
    ASSERT_EQ(out.rfind(start, 0), 0u);
    ASSERT_GT(out.size(), start.size() + placed.size());
    ASSERT_EQ(out.substr(out.size() - placed.size()), placed);
    std::vector<unsigned char> deflated, pixels;
    std::vector<std::string> controls;
    // Each turn takes one chunk, from ESC _G to ESC \, and the next has to begin right behind it.
    // The decoded bytes of the chunks join into one deflated stream.
    for (size_t at = start.size(); at < out.size() - placed.size();) {
        ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << "at " << at;
        const size_t semicolon = out.find(';', at);
        const size_t end = out.find("\x1b\\", at);
        ASSERT_LT(semicolon, end);
        controls.push_back(out.substr(at + 3, semicolon - at - 3));
        const std::string payload = out.substr(semicolon + 1, end - semicolon - 1);
        // The kitty protocol allows at most 4096 bytes of payload in a chunk, and whole groups of
        // four let each chunk be decoded by itself.
        ASSERT_LE(payload.size(), 4096u);
        ASSERT_EQ(payload.size() % 4, 0u);
        for (size_t i = 0; i < payload.size(); i += 4) {
            unsigned group = 0;
            int padding = 0;
            for (size_t k = 0; k < 4; ++k) {
                // Padding counts only in the last two places of a chunk's last group. Anywhere
                // else the sign gets -1 and fails the next check.
                const bool pad = payload[i + k] == '=' && k >= 2 && i + 4 == payload.size();
                const int value = pad ? 0 : base64_value(payload[i + k]);
                ASSERT_GE(value, 0);
                padding += pad;
                group = group << 6 | static_cast<unsigned>(value);
            }
            // Four digits make 24 bits, and each padding sign takes one byte away: QUI= has one,
            // and gives the two bytes 0x41 and 0x42.
            deflated.push_back(static_cast<unsigned char>(group >> 16));
            if (padding < 2)
                deflated.push_back(static_cast<unsigned char>(group >> 8));
            if (padding < 1)
                deflated.push_back(static_cast<unsigned char>(group));
        }
        at = end + 2;
    }
    // With two chunks or more, the first and the last are different ones, and their m=1 and m=0
    // can be checked apart.
    ASSERT_GE(controls.size(), 2u);
    EXPECT_EQ(controls.front(), "a=t,f=24,o=z,s=320,v=200,i=100,q=2,m=1");
    for (size_t i = 1; i + 1 < controls.size(); ++i)
        EXPECT_EQ(controls[i], "m=1");
    EXPECT_EQ(controls.back(), "m=0");
    // The raw pixels are 192000 bytes, 256000 in base64; the limit is half of that, 128000.
    EXPECT_LT(out.size(), 320u * 200 * 3 * 4 / 3 / 2) << "deflated, well under the raw pixels' base64";
    // One byte more than the pixels need, so a stream that is too long shows up as a wrong size or
    // an error.
    pixels.resize(320 * 200 * 3 + 1);
    // Holds the room in the buffer before the call and the number of bytes written after it.
    uLongf inflated = static_cast<uLongf>(pixels.size());
    ASSERT_EQ(uncompress(pixels.data(), &inflated, deflated.data(), static_cast<uLong>(deflated.size())), Z_OK);
    pixels.resize(inflated);
    ASSERT_EQ(pixels.size(), 320u * 200 * 3);
    for (size_t i = 0; i < 320 * 200; ++i)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(pixels[3 * i + c], colours()[3 * frame[i] + c]) << "pixel " << i;

    std::string again;
    kitty_frame(frame.data(), colours().data(), 12, 3, 75, 56, again);
    EXPECT_EQ(again, start + placed);
    EXPECT_LE(again.size(), 200u);

    std::string next;
    kitty_frame(frames()[4].data(), colours().data(), 12, 3, 75, 56, next);
    EXPECT_NE(next.find("\x1b_Ga=t,f=24,o=z,s=320,v=200,i=101,q=2,"), std::string::npos);
    // The new image is placed before the old placement is removed, both ahead of the end of
    // synchronized output, so the area is at no time without a picture.
    const std::string moved = "\x1b_Ga=p,i=101,p=1,c=75,r=56,C=1,q=2\x1b\\\x1b_Ga=d,d=i,i=100,q=2\x1b\\\x1b[?2026l";
    ASSERT_GT(next.size(), moved.size());
    EXPECT_EQ(next.substr(next.size() - moved.size()), moved);
}

}  // namespace
