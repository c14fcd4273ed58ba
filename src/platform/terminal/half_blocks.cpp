#include "platform/terminal/half_blocks.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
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
static std::vector<unsigned> column_weights;
static std::vector<int> row_first, row_count, row_weight_at;
static std::vector<unsigned> row_weights;

static std::vector<unsigned> row_sums;  // 200 rows x area_columns x 3, after the horizontal pass
static std::vector<unsigned> cell_sums;  // each half cell's red, green, blue sums over 320 x 200, row by row
static std::vector<unsigned> upper_cells, lower_cells;
static std::vector<unsigned> shown_upper, shown_lower;  // what the screen holds, as drawn
static std::vector<unsigned> drawn_sums;  // the cell_sums each cell on the screen was drawn for

struct lab_colour {
    float l, a, b;
};
// Each half cell's colour as sent, as it should be (the exact mean), and as the screen shows it.
static std::vector<lab_colour> upper_labs, lower_labs, upper_exact_labs, lower_exact_labs, shown_upper_labs,
    shown_lower_labs;
static bool screen_known;
static bool shown_truecolour;
static const unsigned unknown = 0xFFFFFFFFu;  // the colour set is not known: the next cell sets it

static int cell_width = 1;
static int cell_height = 2;

void picture_cell_shape(int width, int height)
{
    cell_width = width < 1 ? 1 : width;
    cell_height = height < 1 ? 1 : height;
}

void picture_area(int columns, int rows, int *columns_used, int *rows_used)
{
    if (columns < 1)
        columns = 1;
    if (rows < 1)
        rows = 1;
    // columns x cell_width : rows x cell_height = 4 : 3, rounded to the nearest cell.
    const long tall = 4L * rows * cell_height, wide = 3L * cell_width;
    const long width = (2 * tall + wide) / (2 * wide);
    if (width <= columns) {
        *columns_used = width < 1 ? 1 : static_cast<int>(width);
        *rows_used = rows;
        return;
    }
    const long across = 3L * columns * cell_width, high = 4L * cell_height;
    long height = (2 * across + high) / (2 * high);
    if (height > rows)
        height = rows;
    *columns_used = columns;
    *rows_used = height < 1 ? 1 : static_cast<int>(height);
}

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

// However large the terminal says it is, the area takes at most twice the frame's pixels each
// way in half cells: what it holds and sends a frame stays some megabytes.
static const int most_area_columns = 640;
static const int most_area_rows = 200;

void picture_fit(int columns, int rows)
{
    terminal_columns = columns < 1 ? 1 : columns;
    terminal_rows = rows < 1 ? 1 : rows;
    picture_area(std::min(terminal_columns, most_area_columns), std::min(terminal_rows, most_area_rows), &area_columns,
                 &area_rows);
    area_left = (terminal_columns - area_columns) / 2;
    area_top = (terminal_rows - area_rows) / 2;
    make_weights(320, area_columns, column_first, column_count, column_weight_at, column_weights);
    make_weights(200, 2 * area_rows, row_first, row_count, row_weight_at, row_weights);
    const size_t cells = static_cast<size_t>(area_columns) * static_cast<size_t>(area_rows);
    row_sums.assign(200 * static_cast<size_t>(area_columns) * 3, 0);
    cell_sums.assign(cells * 2 * 3, 0);
    upper_cells.assign(cells, 0);
    lower_cells.assign(cells, 0);
    shown_upper.assign(cells, 0);
    shown_lower.assign(cells, 0);
    drawn_sums.assign(cells * 2 * 3, 0);
    upper_labs.assign(cells, {});
    upper_exact_labs.assign(cells, {});
    lower_exact_labs.assign(cells, {});
    lower_labs.assign(cells, {});
    shown_upper_labs.assign(cells, {});
    shown_lower_labs.assign(cells, {});
    screen_known = false;
}

void picture_forget()
{
    screen_known = false;
}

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
            unsigned *exact = cell_sums.data() + (static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)) * 3;
            exact[0] = r;
            exact[1] = g;
            exact[2] = b;
            r = (r + total / 2) / total;
            g = (g + total / 2) / total;
            b = (b + total / 2) / total;
            cells[i] = r << 16 | g << 8 | b;
        }
    }
}

// --- Colours as the eye compares them: CIELAB, from sRGB with a D65 white ---

static float linear_of[257];  // each sRGB component in linear light

// The cube root of t in (0.008, 1.1], near enough for colour differences: a guess from the
// exponent's bits, then two Newton steps (a relative error under 1e-5), many times faster than
// the library's.
static float cube_root(float t)
{
    float y = std::bit_cast<float>(std::bit_cast<unsigned>(t) / 3 + 709921077u);
    y -= (y * y * y - t) / (3 * y * y);
    y -= (y * y * y - t) / (3 * y * y);
    return y;
}

static float lab_f(float t)
{
    return t > 216.0f / 24389 ? cube_root(t) : (24389.0f / 27 * t + 16) / 116;
}

static void make_linear()
{
    if (linear_of[255] != 0)
        return;
    for (int v = 0; v < 256; ++v) {
        const double c = v / 255.0;
        linear_of[v] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    linear_of[256] = linear_of[255];
}

static lab_colour lab_of_linear(float r, float g, float b)
{
    const float x = lab_f((0.4124f * r + 0.3576f * g + 0.1805f * b) / 0.95047f);
    const float y = lab_f(0.2126f * r + 0.7152f * g + 0.0722f * b);
    const float z = lab_f((0.0193f * r + 0.1192f * g + 0.9505f * b) / 1.08883f);
    return {116 * y - 16, 500 * (x - y), 200 * (y - z)};
}

static lab_colour lab_of(unsigned rgb)
{
    make_linear();
    return lab_of_linear(linear_of[rgb >> 16 & 255], linear_of[rgb >> 8 & 255], linear_of[rgb & 255]);
}

// A component between two whole values, from its sum over the 320 x 200 weights.
static float linear_of_sum(unsigned sum)
{
    const unsigned whole = sum / (320 * 200);
    const float part = static_cast<float>(sum % (320 * 200)) / (320 * 200);
    return linear_of[whole] + part * (linear_of[whole + 1] - linear_of[whole]);
}

static lab_colour exact_lab(const unsigned *sums)
{
    make_linear();
    return lab_of_linear(linear_of_sum(sums[0]), linear_of_sum(sums[1]), linear_of_sum(sums[2]));
}

static float squared_difference(const lab_colour &p, const lab_colour &q)
{
    return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Measured with morvale-terminal-check over the loop's frames: at 2.4 and 2.0, under half the
// bytes of exact colours, with a mean error near 0.9.
float picture_close_enough = 2.4f;
float picture_still_enough = 2.0f;

// --- 256 colours: ordered dithering ---

static const int cube_levels[6] = {0, 95, 135, 175, 215, 255};

// The greys of the palette, cube and ramp together, in order, with their indices.
static const int grey_levels[30] = {0,   8,   18,  28,  38,  48,  58,  68,  78,  88,  95,  98,  108, 118, 128,
                                    135, 138, 148, 158, 168, 175, 178, 188, 198, 208, 215, 218, 228, 238, 255};
static const int grey_indices[30] = {16,  232, 233, 234, 235, 236, 237, 238, 239, 240, 59,  241, 242, 243, 244,
                                     102, 245, 246, 247, 248, 145, 249, 250, 251, 252, 188, 253, 254, 255, 231};

// Bayer's 4 x 4 matrix: thresholds spread so that any 2 x 2 corner of it holds a range.
static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Between levels[i] and levels[i + 1] around v, the upper one where v's place between them
// passes the threshold (0..15 of 16).
static int dithered_level(const int *levels, int count, int v, int threshold)
{
    int i = 0;
    while (i + 2 < count && v > levels[i + 1])
        ++i;
    const int low = levels[i], high = levels[i + 1];
    return 16 * (v - low) > (2 * threshold + 1) * (high - low) / 2 ? i + 1 : i;
}

int dithered_256(unsigned rgb, int x, int y)
{
    const int r = static_cast<int>(rgb >> 16 & 255), g = static_cast<int>(rgb >> 8 & 255), b = static_cast<int>(rgb & 255);
    const int threshold = bayer[y & 3][x & 3];
    const int spread = std::max({r, g, b}) - std::min({r, g, b});
    // A near grey among the 30 greys, which lie much closer together than the cube's steps, and
    // keep it grey.
    if (spread <= 12)
        return grey_indices[dithered_level(grey_levels, 30, (r + g + b) / 3, threshold)];
    return 16 + 36 * dithered_level(cube_levels, 6, r, threshold) + 6 * dithered_level(cube_levels, 6, g, threshold) +
           dithered_level(cube_levels, 6, b, threshold);
}

// --- The bytes ---

static void append_number(std::string &out, unsigned n)
{
    char digits[12];
    char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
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

// The colours the terminal has set, and how they look.
static unsigned fg = unknown, bg = unknown;
static lab_colour fg_lab, bg_lab;

// One SGR for whichever of the two colours changes.
static void set_colours(std::string &out, unsigned new_fg, const lab_colour &new_fg_lab, unsigned new_bg,
                        const lab_colour &new_bg_lab, bool truecolour)
{
    const bool fg_changes = new_fg != unknown && new_fg != fg;
    const bool bg_changes = new_bg != unknown && new_bg != bg;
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
    if (fg_changes) {
        fg = new_fg;
        fg_lab = new_fg_lab;
    }
    if (bg_changes) {
        bg = new_bg;
        bg_lab = new_bg_lab;
    }
}

static const char upper_half[] = "\xe2\x96\x80";
static const char lower_half[] = "\xe2\x96\x84";
static const char full_block[] = "\xe2\x96\x88";

// How one cell is drawn: the glyph, the colours it shows, and the SGR it needs first.
struct cell_choice {
    const char *glyph;
    unsigned new_fg, new_bg;  // unknown: as it is
    lab_colour new_fg_lab, new_bg_lab;
    unsigned top, bottom;  // what the cell then shows
    lab_colour top_lab, bottom_lab;
    int cost;  // bytes, and a byte for each unit of squared error
};

// The cheapest way to show `top` over `bottom`, each within picture_close_enough of what it
// should be (exactly, in 256 colours, where the colours are palette indices): a colour that
// is already set serves where it is close enough; a new one is new_top or new_bottom.
static cell_choice choose_cell(unsigned top, const lab_colour &top_lab, unsigned bottom, const lab_colour &bottom_lab,
                               unsigned new_top, const lab_colour &new_top_lab, unsigned new_bottom,
                               const lab_colour &new_bottom_lab, bool allow_new, bool truecolour)
{
    const float limit = picture_close_enough * picture_close_enough;
    const int colour_bytes = truecolour ? 19 : 9;
    auto error = [&](unsigned set, const lab_colour &set_lab, unsigned want, const lab_colour &want_lab) -> float {
        if (!truecolour || set == unknown)
            return set == want ? 0 : -1;
        const float d = squared_difference(set_lab, want_lab);
        return d <= limit || set == want ? d : -1;
    };
    cell_choice best = {};
    best.cost = 1 << 30;
    auto consider = [&](const char *glyph, bool top_is_fg, bool bottom_is_fg, bool set_fg, bool set_bg) {
        unsigned shown_fg_value = fg, shown_bg_value = bg;
        lab_colour shown_fg_lab = fg_lab, shown_bg_lab = bg_lab;
        if (set_fg) {
            shown_fg_value = top_is_fg ? new_top : new_bottom;
            shown_fg_lab = top_is_fg ? new_top_lab : new_bottom_lab;
        }
        if (set_bg) {
            shown_bg_value = top_is_fg ? new_bottom : new_top;
            shown_bg_lab = top_is_fg ? new_bottom_lab : new_top_lab;
        }
        const unsigned shown_top = top_is_fg ? shown_fg_value : shown_bg_value;
        const unsigned shown_bottom = bottom_is_fg ? shown_fg_value : shown_bg_value;
        const lab_colour &shown_top_lab = top_is_fg ? shown_fg_lab : shown_bg_lab;
        const lab_colour &shown_bottom_lab = bottom_is_fg ? shown_fg_lab : shown_bg_lab;
        const float top_error = error(shown_top, shown_top_lab, top, top_lab);
        const float bottom_error = error(shown_bottom, shown_bottom_lab, bottom, bottom_lab);
        if (top_error < 0 || bottom_error < 0)
            return;
        const bool fg_changes = set_fg && shown_fg_value != fg, bg_changes = set_bg && shown_bg_value != bg;
        const int cost = (glyph[1] ? 3 : 1) + (fg_changes || bg_changes ? 3 : 0) + colour_bytes * (fg_changes + bg_changes) +
                         static_cast<int>(top_error + bottom_error);
        if (cost >= best.cost)
            return;
        best = {glyph,          fg_changes ? shown_fg_value : unknown, bg_changes ? shown_bg_value : unknown,
                shown_fg_lab,   shown_bg_lab,                           shown_top,
                shown_bottom,   shown_top_lab,                          shown_bottom_lab,
                cost};
    };
    for (const bool set_fg : {false, true})
        for (const bool set_bg : {false, true}) {
            if ((set_fg || set_bg) && !allow_new)
                continue;
            consider(upper_half, true, false, set_fg, set_bg);
            consider(lower_half, false, true, set_fg, set_bg);
            if (!set_bg)
                consider(full_block, true, true, set_fg, false);
            if (!set_fg)
                consider(" ", false, false, false, set_bg);
        }
    return best;
}

// The colour to set for half cell i of a row of `count`, in 24-bit colour: of the next few
// along the row, the one within picture_close_enough of the most of them in a row from i, so
// that the cells after this one can keep it.
static size_t lasting_colour(const unsigned *colours, const lab_colour *labs, const lab_colour *exact_labs, size_t i,
                             size_t count)
{
    const float limit = picture_close_enough * picture_close_enough;
    const size_t ahead = std::min(count, i + 8);
    size_t best = i, best_run = 0;
    float best_error = 0;
    for (size_t candidate = i; candidate < ahead; ++candidate) {
        float error = squared_difference(labs[candidate], exact_labs[i]);
        if (candidate != i && error > limit)
            continue;
        size_t run = 1;
        for (; i + run < count && run < 16; ++run) {
            const float d = squared_difference(labs[candidate], exact_labs[i + run]);
            if (d > limit && colours[i + run] != colours[candidate])
                break;
            error += d;
        }
        // The longest run, and of those the one nearest its colours.
        if (run > best_run || (run == best_run && error < best_error)) {
            best = candidate;
            best_run = run;
            best_error = error;
        }
    }
    return best;
}

static void move_to(std::string &out, int &cursor_row, int &cursor_column, int row, int column)
{
    if (row == cursor_row && column == cursor_column)
        return;
    if (row == cursor_row && column > cursor_column) {
        out += "\x1b[";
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
    const size_t width = static_cast<size_t>(area_columns);
    if (truecolour) {
        for (size_t i = 0; i < cells; ++i) {
            const size_t upper_at = (i / width * 2 * width + i % width) * 3, lower_at = upper_at + width * 3;
            upper_labs[i] = lab_of(upper_cells[i]);
            lower_labs[i] = lab_of(lower_cells[i]);
            upper_exact_labs[i] = exact_lab(cell_sums.data() + upper_at);
            lower_exact_labs[i] = exact_lab(cell_sums.data() + lower_at);
        }
    } else {
        // Anchored to the screen, so that what stands still keeps its pattern.
        for (size_t i = 0; i < cells; ++i) {
            const int x = area_left + static_cast<int>(i % width), y = 2 * (area_top + static_cast<int>(i / width));
            upper_cells[i] = static_cast<unsigned>(dithered_256(upper_cells[i], x, y));
            lower_cells[i] = static_cast<unsigned>(dithered_256(lower_cells[i], x, y + 1));
        }
    }
    const bool full = !screen_known || truecolour != shown_truecolour;
    out += "\x1b[?2026h";
    if (full) {
        // Black around the picture, as on a VGA monitor, whatever the terminal's own background.
        out += truecolour ? "\x1b[0;48;2;0;0;0m\x1b[2J" : "\x1b[0;48;5;16m\x1b[2J";
        fg = unknown;
        bg = truecolour ? 0 : 16;  // black, as 0xRRGGBB or as the cube's first colour
        bg_lab = lab_of(0);
    }
    const float limit = picture_still_enough * picture_still_enough;
    auto drawn_for = [](long at) {
        return std::equal(cell_sums.begin() + at, cell_sums.begin() + at + 3, drawn_sums.begin() + at);
    };
    int cursor_row = -1, cursor_column = -1;
    for (int row = 0; row < area_rows; ++row) {
        for (int column = 0; column < area_columns; ++column) {
            const size_t i = static_cast<size_t>(row) * width + static_cast<size_t>(column);
            const long upper_at = static_cast<long>((2 * static_cast<size_t>(row) * width + static_cast<size_t>(column)) * 3);
            const long lower_at = upper_at + static_cast<long>(width) * 3;
            if (!full) {
                // In 256 colours a cell that shows the same indices stays; in 24-bit colours
                // one drawn for the same means, or that looks as this one should. What stands
                // still is sent once.
                bool stays;
                if (!truecolour)
                    stays = upper_cells[i] == shown_upper[i] && lower_cells[i] == shown_lower[i];
                else
                    stays = (drawn_for(upper_at) && drawn_for(lower_at)) ||
                            (squared_difference(upper_exact_labs[i], shown_upper_labs[i]) <= limit &&
                             squared_difference(lower_exact_labs[i], shown_lower_labs[i]) <= limit);
                if (stays)
                    continue;
            }
            // With the colours already set where they serve, which costs nothing; else with
            // new ones, which in 24-bit colour are picked to last along the row.
            cell_choice choice = choose_cell(upper_cells[i], upper_exact_labs[i], lower_cells[i], lower_exact_labs[i], 0, {},
                                             0, {}, false, truecolour);
            if (!choice.glyph) {
                const size_t row_start = static_cast<size_t>(row) * width;
                size_t new_top = i, new_bottom = i;
                if (truecolour) {
                    new_top = row_start + lasting_colour(upper_cells.data() + row_start, upper_labs.data() + row_start,
                                                         upper_exact_labs.data() + row_start, static_cast<size_t>(column), width);
                    new_bottom = row_start + lasting_colour(lower_cells.data() + row_start, lower_labs.data() + row_start,
                                                            lower_exact_labs.data() + row_start, static_cast<size_t>(column), width);
                }
                choice = choose_cell(upper_cells[i], upper_exact_labs[i], lower_cells[i], lower_exact_labs[i], upper_cells[new_top],
                                     upper_labs[new_top], lower_cells[new_bottom], lower_labs[new_bottom], true, truecolour);
            }
            move_to(out, cursor_row, cursor_column, area_top + row, area_left + column);
            set_colours(out, choice.new_fg, choice.new_fg_lab, choice.new_bg, choice.new_bg_lab, truecolour);
            out += choice.glyph;
            std::copy(cell_sums.begin() + upper_at, cell_sums.begin() + upper_at + 3, drawn_sums.begin() + upper_at);
            std::copy(cell_sums.begin() + lower_at, cell_sums.begin() + lower_at + 3, drawn_sums.begin() + lower_at);
            shown_upper[i] = choice.top;
            shown_lower[i] = choice.bottom;
            shown_upper_labs[i] = choice.top_lab;
            shown_lower_labs[i] = choice.bottom_lab;
            // After the last column the cursor waits to wrap: where it is, is not certain.
            if (++cursor_column >= terminal_columns)
                cursor_row = cursor_column = -1;
        }
    }
    out += "\x1b[?2026l";
    screen_known = true;
    shown_truecolour = truecolour;
}
