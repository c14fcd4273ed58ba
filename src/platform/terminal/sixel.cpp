#include "platform/terminal/sixel.h"

#include "platform/picture_area.h"

#include <charconv>
#include <utility>
#include <cstdint>
#include <vector>

static int picture_width = 640;
static int picture_height = 480;
static std::vector<int> source_column;  // the frame's column for each of the picture's
static std::vector<int> source_row;

int sixel_shown(int percent, bool xterm_rounding)
{
    return xterm_rounding ? ((percent * 65535) / 100) >> 8 : percent * 255 / 100;
}

int sixel_percent(int value, bool xterm_rounding)
{
    int best = 0;
    for (int p = 1; p <= 100; ++p) {
        const int d = sixel_shown(p, xterm_rounding) - value, best_d = sixel_shown(best, xterm_rounding) - value;
        if ((d < 0 ? -d : d) < (best_d < 0 ? -best_d : best_d))
            best = p;
    }
    return best;
}

void sixel_size(int width, int height, int largest_width, int largest_height, int *width_used, int *height_used)
{
    if (largest_width > 0 && largest_width < width)
        width = largest_width;
    if (largest_height > 0 && largest_height < height)
        height = largest_height;
    const screen_rect area = largest_four_by_three(width, height);
    int k = area.width / 4 < area.height / 3 ? area.width / 4 : area.height / 3;
    if (k < 1)
        k = 1;
    *width_used = 4 * k;
    *height_used = 3 * k;
}

void sixel_fit(int width, int height)
{
    picture_width = width < 1 ? 1 : width;
    picture_height = height < 1 ? 1 : height;
    source_column.resize(static_cast<size_t>(picture_width));
    source_row.resize(static_cast<size_t>(picture_height));
    for (int x = 0; x < picture_width; ++x)
        source_column[static_cast<size_t>(x)] = static_cast<int>(static_cast<long>(x) * 320 / picture_width);
    for (int y = 0; y < picture_height; ++y)
        source_row[static_cast<size_t>(y)] = static_cast<int>(static_cast<long>(y) * 200 / picture_height);
}

static void append_number(std::string &out, int n)
{
    char digits[12];
    char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// A run of one sixel character: repeated as it is up to three times, else as "!count".
static void append_run(std::string &out, char sixel, int count)
{
    if (count >= 4) {
        out += '!';
        append_number(out, count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

// One column of a band: the colours of its six pixels, each with the bits of the pixels it has.
struct band_column {
    uint8_t colour[6];
    uint8_t bits[6];
    uint8_t count;
};

// How far along the line from column x colour stays among the colours the columns have.
static int run_ahead(const band_column *columns, int x, int width, uint8_t colour)
{
    int length = 1;
    for (int next = x + 1; next < width && length < 32; ++next, ++length) {
        const band_column &ahead = columns[next];
        int n = 0;
        while (n < ahead.count && ahead.colour[n] != colour)
            ++n;
        if (n == ahead.count)
            break;
    }
    return length;
}

// Each column's base: a colour painted over all its rows first, the others over it after, so
// that a colour runs on along the band whatever rows it has in each column. The base goes on
// from the column before where it can, else is the colour that goes on furthest. It is moved
// first among the column's colours.
static void choose_bases(band_column *columns, int width, int rows)
{
    int previous = -1;
    for (int x = 0; x < width; ++x) {
        band_column &column = columns[x];
        int k = 0;
        while (k < column.count && column.colour[k] != previous)
            ++k;
        if (k == column.count) {
            k = 0;
            int longest = 0;
            for (int j = 0; j < column.count; ++j) {
                const int length = run_ahead(columns, x, width, column.colour[j]);
                if (length > longest) {
                    longest = length;
                    k = j;
                }
            }
        }
        std::swap(column.colour[0], column.colour[k]);
        std::swap(column.bits[0], column.bits[k]);
        column.bits[0] = static_cast<uint8_t>((1 << rows) - 1);
        previous = column.colour[0];
    }
}

void sixel_frame(const unsigned char *frame, const unsigned char *rgb, bool xterm_rounding, std::string &out)
{
    const int width = picture_width, height = picture_height;
    out += "\x1bP0;1;0q\"1;1;";
    append_number(out, width);
    out += ';';
    append_number(out, height);

    bool used[256] = {};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            used[frame[y * 320 + x]] = true;
    for (int i = 0; i < 256; ++i) {
        if (!used[i])
            continue;
        out += '#';
        append_number(out, i);
        out += ";2";
        for (int c = 0; c < 3; ++c) {
            out += ';';
            append_number(out, sixel_percent(rgb[3 * i + c], xterm_rounding));
        }
    }

    static std::vector<band_column> columns;
    columns.resize(static_cast<size_t>(width));
    int current = -1;  // the colour register selected
    for (int top = 0; top < height; top += 6) {
        const int rows = height - top < 6 ? height - top : 6;
        int left = 0;  // pixels of the band not yet sent
        for (int x = 0; x < width; ++x) {
            band_column &column = columns[static_cast<size_t>(x)];
            column.count = 0;
            for (int r = 0; r < rows; ++r) {
                const uint8_t colour = frame[source_row[static_cast<size_t>(top + r)] * 320 + source_column[static_cast<size_t>(x)]];
                int k = 0;
                while (k < column.count && column.colour[k] != colour)
                    ++k;
                if (k == column.count) {
                    column.colour[k] = colour;
                    column.bits[k] = 0;
                    ++column.count;
                }
                column.bits[k] = static_cast<uint8_t>(column.bits[k] | 1 << r);
            }
            left += column.count;
        }
        choose_bases(columns.data(), width, rows);
        if (top > 0)
            out += '-';
        // The first line paints each column's base whole; each line after it one colour of every
        // column that has any left, over the base: the colour selected where the column has it,
        // else the one that goes on furthest, so that runs go on.
        bool first_line = true;
        while (left > 0) {
            if (!first_line)
                out += '$';
            const bool bases = first_line;
            first_line = false;
            char run = 0;
            int run_length = 0;
            for (int x = 0; x < width; ++x) {
                band_column &column = columns[static_cast<size_t>(x)];
                char sixel = '?';
                if (column.count > 0) {
                    int k = 0;
                    while (!bases && k < column.count && column.colour[k] != current)
                        ++k;
                    if (bases) {
                        if (column.colour[0] != current) {
                            if (run_length > 0)
                                append_run(out, run, run_length);
                            run_length = 0;
                            current = column.colour[0];
                            out += '#';
                            append_number(out, current);
                        }
                    } else if (k == column.count) {
                        // The colour that goes on furthest along the line.
                        k = 0;
                        int longest = 0;
                        for (int j = 0; j < column.count; ++j) {
                            const int length = run_ahead(columns.data(), x, width, column.colour[j]);
                            if (length > longest) {
                                longest = length;
                                k = j;
                            }
                        }
                        if (run_length > 0)
                            append_run(out, run, run_length);
                        run_length = 0;
                        current = column.colour[k];
                        out += '#';
                        append_number(out, current);
                    }
                    sixel = static_cast<char>(63 + column.bits[k]);
                    --column.count;
                    column.colour[k] = column.colour[column.count];
                    column.bits[k] = column.bits[column.count];
                    --left;
                }
                if (run_length > 0 && sixel != run) {
                    append_run(out, run, run_length);
                    run_length = 0;
                }
                run = sixel;
                ++run_length;
            }
            if (run_length > 0 && run != '?')
                append_run(out, run, run_length);  // empty columns at the end of a line are left out
        }
    }
    out += "\x1b\\";
}
