/*
 * Turns a 320 x 200 palette frame into coloured half-block characters and escape sequences,
 * appended to a string for the caller to write. picture_fit has to come first: it picks a centred
 * 4:3 area, computes the scaling weights and sizes the buffers the later calls index.
 * picture_frame then averages the frame into two colours per cell, reduces them to palette indices
 * unless 24-bit colour is asked for, and emits the cells that differ from those last drawn. The
 * drawn cells and the terminal's current colours are remembered between frames, so picture_forget
 * must follow whatever else disturbs the screen.
 */
#include "platform/terminal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// The frame is 320 x 200; the area on the terminal is area_columns x (2 x area_rows) half cells.
static int terminal_columns = 80;
static int terminal_rows = 24;
static int area_columns = 64;
static int area_rows = 24;
static int area_left;
static int area_top;

// Box filter: target pixel i spans [i * 320, (i + 1) * 320) and source pixel s spans
// [s * W, (s + 1) * W) on one scale, so each weight is the exact overlap and they add up to 320.
static std::vector<int> column_first, column_count, column_weight_at;
// Flat list: target i uses column_count[i] weights from column_weight_at[i] on, for consecutive
// source pixels starting at column_first[i]. The row tables below are laid out alike, but their
// weights add up to 200.
static std::vector<unsigned> column_weights;
static std::vector<int> row_first, row_count, row_weight_at;
static std::vector<unsigned> row_weights;

static std::vector<unsigned> row_sums;  // 200 rows x area_columns x 3, after the horizontal pass
// One entry per cell, row by row: 0xRRGGBB, or a palette index once picture_frame has converted it
// for 256 colours.
static std::vector<unsigned> upper_cells, lower_cells;
static std::vector<unsigned> shown_upper, shown_lower;  // what the screen holds, as drawn
static bool screen_known;
static bool shown_truecolour;
static const unsigned unknown = 0xFFFFFFFFu;  // the colour set is not known: the next cell sets it
static unsigned shown_fg = unknown, shown_bg = unknown;  // the colours the terminal has set

// Tries the full height first and falls back to the full width. In 80 x 24, (16 * 24 + 3) / 6 = 64
// columns fit, giving 64 x 24. In 40 x 24 those 64 are too wide, so all 40 columns are used with
// (3 * 40 + 4) / 8 = 15 rows.
void picture_area(int columns, int rows, int *columns_used, int *rows_used)
{
    if (columns < 1)
        columns = 1;
    if (rows < 1)
        rows = 1;
    // Width : height = 4 : 3 with height = 2 x rows, rounded to the nearest cell.
    const int width = (16 * rows + 3) / 6;
    if (width <= columns) {
        *columns_used = width < 1 ? 1 : width;
        *rows_used = rows;
        return;
    }
    // A single column rounds to 0 rows here; the last line raises that to 1, so the area is never
    // empty.
    int height = (3 * columns + 4) / 8;
    if (height > rows)
        height = rows;
    *columns_used = columns;
    *rows_used = height < 1 ? 1 : height;
}

// Works in whole numbers by scaling both grids to source * target units. For 200 rows onto 48,
// target 1 spans 200 to 400: it starts in source row 200 / 48 = 4 (192 to 240) with overlap 40,
// takes 48 from each of rows 5 to 7 and 16 from row 8, together 200.
static void make_weights(int source, int target, std::vector<int> &first, std::vector<int> &count,
                         std::vector<int> &weight_at, std::vector<unsigned> &weights)
{
    first.assign(static_cast<size_t>(target), 0);
    count.assign(static_cast<size_t>(target), 0);
    weight_at.assign(static_cast<size_t>(target), 0);
    weights.clear();
    for (int i = 0; i < target; ++i) {
        const long begin = static_cast<long>(i) * source;
        const long end = begin + source;
        const int s_first = static_cast<int>(begin / target);
        first[static_cast<size_t>(i)] = s_first;
        weight_at[static_cast<size_t>(i)] = static_cast<int>(weights.size());
        for (int s = s_first; s < source && static_cast<long>(s) * target < end; ++s) {
            const long s_begin = static_cast<long>(s) * target;
            const long s_end = s_begin + target;
            const long overlap = (s_end < end ? s_end : end) - (s_begin > begin ? s_begin : begin);
            if (overlap <= 0)
                continue;
            weights.push_back(static_cast<unsigned>(overlap));
            ++count[static_cast<size_t>(i)];
        }
    }
}

// Resets all that depends on the terminal's size, so it is needed again after each resize.
void picture_fit(int columns, int rows)
{
    terminal_columns = columns < 1 ? 1 : columns;
    terminal_rows = rows < 1 ? 1 : rows;
    picture_area(terminal_columns, terminal_rows, &area_columns, &area_rows);
    // An odd leftover column or row goes to the right or the bottom.
    area_left = (terminal_columns - area_columns) / 2;
    area_top = (terminal_rows - area_rows) / 2;
    make_weights(320, area_columns, column_first, column_count, column_weight_at, column_weights);
    make_weights(200, 2 * area_rows, row_first, row_count, row_weight_at, row_weights);
    const size_t cells = static_cast<size_t>(area_columns) * static_cast<size_t>(area_rows);
    row_sums.assign(200 * static_cast<size_t>(area_columns) * 3, 0);
    upper_cells.assign(cells, 0);
    lower_cells.assign(cells, 0);
    shown_upper.assign(cells, 0);
    shown_lower.assign(cells, 0);
    // The shown cells were just zeroed and no longer describe the screen, so the next frame must
    // not be compared with them.
    screen_known = false;
}

void picture_forget()
{
    screen_known = false;
}

// Both targets need room for area_columns * area_rows values. They receive 24-bit colours or
// palette indices, depending on how the last frame was drawn.
void picture_shown(unsigned *upper, unsigned *lower)
{
    std::copy(shown_upper.begin(), shown_upper.end(), upper);
    std::copy(shown_lower.begin(), shown_lower.end(), lower);
}

void picture_place(int *left, int *top, int *columns, int *rows)
{
    *left = area_left;
    *top = area_top;
    *columns = area_columns;
    *rows = area_rows;
}

// Filters in two passes, across and then down, so each source row is narrowed once however many
// half cells draw on it. No rounding happens between the passes.
void picture_cells(const unsigned char *frame, const unsigned char *rgb, unsigned *upper, unsigned *lower)
{
    const int width = area_columns;
    for (int y = 0; y < 200; ++y) {
        const unsigned char *line = frame + y * 320;
        unsigned *sums = row_sums.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        for (int i = 0; i < width; ++i) {
            unsigned r = 0, g = 0, b = 0;
            const unsigned *weight = column_weights.data() + column_weight_at[static_cast<size_t>(i)];
            const unsigned char *pixel = line + column_first[static_cast<size_t>(i)];
            for (int k = 0; k < column_count[static_cast<size_t>(i)]; ++k) {
                const unsigned char *colour = rgb + 3 * pixel[k];
                r += weight[k] * colour[0];
                g += weight[k] * colour[1];
                b += weight[k] * colour[2];
            }
            sums[3 * i] = r;
            sums[3 * i + 1] = g;
            sums[3 * i + 2] = b;
        }
    }
    const unsigned total = 320 * 200;
    for (int j = 0; j < 2 * area_rows; ++j) {
        // Two target rows share a text row: even j is the upper half of row j / 2, odd j the
        // lower.
        unsigned *cells = (j % 2 == 0 ? upper : lower) + static_cast<size_t>(j / 2) * static_cast<size_t>(width);
        const unsigned *weight = row_weights.data() + row_weight_at[static_cast<size_t>(j)];
        const int y_first = row_first[static_cast<size_t>(j)];
        for (int i = 0; i < width; ++i) {
            unsigned r = 0, g = 0, b = 0;
            for (int k = 0; k < row_count[static_cast<size_t>(j)]; ++k) {
                const unsigned *sums =
                    row_sums.data() + (static_cast<size_t>(y_first + k) * static_cast<size_t>(width) + static_cast<size_t>(i)) * 3;
                r += weight[k] * sums[0];
                g += weight[k] * sums[1];
                b += weight[k] * sums[2];
            }
            // The two sets of weights multiply to 320 * 200, so a sum is at most 255 * 64000 =
            // 16320000, which fits in 32 bits. Adding half the total rounds to the nearest value.
            r = (r + total / 2) / total;
            g = (g + total / 2) / total;
            b = (b + total / 2) / total;
            cells[i] = r << 16 | g << 8 | b;
        }
    }
}

// The limits lie midway between neighbouring cube levels: 47 gives 0, 48 gives 95, and 115, as far
// from 95 as from 135, goes up to 135.
static int nearest_level(int v)
{
    if (v < 48)
        return 0;
    if (v < 115)
        return 1;
    return (v - 35) / 40;
}

// Returns 16 to 255 only, the colour cube and the grey ramp. For 128, 128, 128 the cube offers 135
// at squared distance 147, but grey step (128 - 3) / 10 = 12 is exactly 128, so the result is 244.
int nearest_256(unsigned rgb)
{
    static const int cube[6] = {0, 95, 135, 175, 215, 255};
    const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
    const int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
    const int dr = cube[ri] - r, dg = cube[gi] - g, db = cube[bi] - b;
    int best = 16 + 36 * ri + 6 * gi + bi;
    int best_distance = dr * dr + dg * dg + db * db;
    int k = ((r + g + b) / 3 - 3) / 10;  // the grey 8 + 10k nearest the mean, then its neighbours
    for (int step = k - 1; step <= k + 1; ++step) {
        // Near black or white the neighbours fall off the ramp of 24 greys; for white k is 25 and
        // the cube's 231 stands.
        if (step < 0 || step > 23)
            continue;
        const int grey = 8 + 10 * step;
        const int distance = (grey - r) * (grey - r) + (grey - g) * (grey - g) + (grey - b) * (grey - b);
        // Strictly less, so a tie keeps the cube colour.
        if (distance < best_distance) {
            best_distance = distance;
            best = 232 + step;
        }
    }
    return best;
}

static void append_number(std::string &out, unsigned n)
{
    char digits[12];
    const int length = std::snprintf(digits, sizeof digits, "%u", n);
    out.append(digits, static_cast<size_t>(length));
}

static void append_colour(std::string &out, const char *ground, unsigned value, bool truecolour)
{
    out += ground;
    if (truecolour) {
        out += ";2;";
        append_number(out, value >> 16 & 255);
        out += ';';
        append_number(out, value >> 8 & 255);
        out += ';';
        append_number(out, value & 255);
    } else {
        out += ";5;";
        append_number(out, value);
    }
}

// One SGR for whichever of the two colours changes.
static void set_colours(std::string &out, unsigned &fg, unsigned &bg, unsigned new_fg, unsigned new_bg, bool truecolour)
{
    // `unknown` as a new colour means that the caller does not care about it. No cell can hold
    // that value, since cells stay within 24 bits.
    const bool fg_changes = new_fg != unknown && new_fg != fg;
    const bool bg_changes = new_bg != unknown && new_bg != bg;
    // Returning here also avoids a sequence without parameters, which would reset both colours
    // while fg and bg still recorded the old ones.
    if (!fg_changes && !bg_changes)
        return;
    out += "\x1b[";
    if (fg_changes)
        append_colour(out, "38", new_fg, truecolour);
    if (fg_changes && bg_changes)
        out += ';';
    if (bg_changes)
        append_colour(out, "48", new_bg, truecolour);
    out += 'm';
    if (fg_changes)
        fg = new_fg;
    if (bg_changes)
        bg = new_bg;
}

static const char upper_half[] = "\xe2\x96\x80";
static const char lower_half[] = "\xe2\x96\x84";
static const char full_block[] = "\xe2\x96\x88";

// The glyph that shows `top` over `bottom` with the fewest colour changes from fg and bg.
static void append_cell(std::string &out, unsigned &fg, unsigned &bg, unsigned top, unsigned bottom, bool truecolour)
{
    if (top == bottom) {
        // A space shows the background alone and a full block the foreground alone, so a cell of
        // one colour needs at most one change.
        if (bg == top) {
            out += ' ';
        } else if (fg == top) {
            out += full_block;
        } else {
            set_colours(out, fg, bg, unknown, top, truecolour);
            out += ' ';
        }
        return;
    }
    // With fg red and bg blue, blue over green takes the lower half and changes only fg; the upper
    // half would need both changed.
    if (fg == bottom || bg == top) {
        set_colours(out, fg, bg, bottom, top, truecolour);
        out += lower_half;
    } else {
        set_colours(out, fg, bg, top, bottom, truecolour);
        out += upper_half;
    }
}

// Positions count from 0 here and from 1 in the sequences. Nothing is sent when the cursor is
// already there, as after drawing the cell to the left.
static void move_to(std::string &out, int &cursor_row, int &cursor_column, int row, int column)
{
    if (row == cursor_row && column == cursor_column)
        return;
    if (row == cursor_row && column > cursor_column) {
        out += "\x1b[";
        // A missing count means 1, and so does the missing column in the absolute form below,
        // which saves bytes.
        if (column - cursor_column > 1)
            append_number(out, static_cast<unsigned>(column - cursor_column));
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(out, static_cast<unsigned>(row + 1));
        if (column > 0) {
            out += ';';
            append_number(out, static_cast<unsigned>(column + 1));
        }
        out += 'H';
    }
    cursor_row = row;
    cursor_column = column;
}

void picture_frame(const unsigned char *frame, const unsigned char *rgb, bool truecolour, std::string &out)
{
    picture_cells(frame, rgb, upper_cells.data(), lower_cells.data());
    const size_t cells = upper_cells.size();
    if (!truecolour) {
        for (size_t i = 0; i < cells; ++i) {
            upper_cells[i] = static_cast<unsigned>(nearest_256(upper_cells[i]));
            lower_cells[i] = static_cast<unsigned>(nearest_256(lower_cells[i]));
        }
    }
    // A change of colour mode also forces a full draw: the shown cells would hold 24-bit colours
    // where the new ones hold indices, or the reverse.
    const bool full = !screen_known || truecolour != shown_truecolour;
    out += "\x1b[?2026h";
    if (full) {
        // The colours are reset before the clear, as many terminals erase with the current
        // background. Afterwards the terminal has its default colours, which no cell value stands
        // for, hence `unknown`.
        out += "\x1b[0m\x1b[2J";
        shown_fg = shown_bg = unknown;
    }
    // References to the file's state: the next frame relies on the colours this one leaves set.
    unsigned &fg = shown_fg, &bg = shown_bg;
    int cursor_row = -1, cursor_column = -1;
    for (int row = 0; row < area_rows; ++row) {
        for (int column = 0; column < area_columns; ++column) {
            const size_t i = static_cast<size_t>(row) * static_cast<size_t>(area_columns) + static_cast<size_t>(column);
            if (!full && upper_cells[i] == shown_upper[i] && lower_cells[i] == shown_lower[i])
                continue;
            move_to(out, cursor_row, cursor_column, area_top + row, area_left + column);
            append_cell(out, fg, bg, upper_cells[i], lower_cells[i], truecolour);
            shown_upper[i] = upper_cells[i];
            shown_lower[i] = lower_cells[i];
            // After the last column the cursor waits to wrap: where it is, is not certain.
            if (++cursor_column >= terminal_columns)
                cursor_row = cursor_column = -1;
        }
    }
    out += "\x1b[?2026l";
    // Set once the bytes are appended, not when they reach the terminal; a caller whose write is
    // cut short has to call picture_forget.
    screen_known = true;
    shown_truecolour = truecolour;
}
