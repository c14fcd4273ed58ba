// morvale-terminal-check: how the terminal's half-block picture does on the loop's frames, with
// no terminal: the bytes each frame takes, and how far the colours on screen lie from the exact
// average of the frame over each half cell, in CIELAB delta E (1976).
//
//   morvale-terminal-check COLUMNS ROWS [256]
//
// Frames 0 to 88 go through the encoder as on a terminal of that size; the figures are over
// frames 9 to 88, one whole cycle of the loop once the first frame has been drawn.

#include "half_cells.h"
#include "image/colour.h"
#include "picture/picture.h"
#include "headless_run.h"
#include "platform/terminal/half_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Records the loop's frames, encodes them one after another, and measures both the bytes produced
// and the colours that result. For each measured frame the output is split into colour changes,
// cursor moves and glyphs; then the colours the encoder reports as shown are compared with the
// exact half-cell means, first one by one and then averaged over blocks. The sums run over all
// measured frames and are divided only when printed.
static std::vector<std::vector<unsigned char>> frames;

static void keep(long, const unsigned char *pixels)
{
    frames.emplace_back(pixels, pixels + 320 * 200);
}

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "256") != 0)) {
        std::fprintf(stderr, "usage: morvale-terminal-check COLUMNS ROWS [256]\n");
        return 2;
    }
    const int columns = std::atoi(argv[1]), rows = std::atoi(argv[2]);
    const bool truecolour = argc == 3;
    // atoi gives 0 for text that does not start with a number, so such arguments are refused here
    // too.
    if (columns < 1 || rows < 1) {
        std::fprintf(stderr, "morvale-terminal-check: the size is two positive numbers\n");
        return 2;
    }
    headless_run(89, keep);
    unsigned char rgb[256 * 3];
    for (int i = 0; i < 256 * 3; ++i)
        rgb[i] = dac_to_8bit(palette[i]);

    picture_fit(columns, rows);
    int left, top, width, height;
    picture_place(&left, &top, &width, &height);
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned> upper(cells), lower(cells);
    // A block of 4 x 4 half cells seen from afar: what dithering is for.
    const int block = 4;
    double bytes = 0, sum = 0, worst = 0, blurred_sum = 0, blurred_worst = 0;
    long counted = 0, blurred_counted = 0;
    size_t first_bytes = 0;
    double colour_bytes = 0, move_bytes = 0, glyphs = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        std::string out;
        picture_frame(frames[n].data(), rgb, truecolour, out);
        if (n == 0)
            first_bytes = out.size();
        // The skip comes after the encoding: the early frames must still go through the encoder,
        // since its picture carries over from frame to frame.
        if (n < 9)
            continue;
        bytes += static_cast<double>(out.size());
        for (size_t at = 0; at < out.size();) {
            if (out[at] == '\x1b') {
                // This relies on each escape sequence ending in one of these letters. For ESC [ 5
                // C at 0, end is 3 and 4 bytes count as a move.
                const size_t end = out.find_first_of("mHChl", at);
                (out[end] == 'm' ? colour_bytes : move_bytes) += static_cast<double>(end + 1 - at);
                at = end + 1;
            } else {
                ++glyphs;
                // A cell is either a space, one byte, or a block character, three bytes in UTF-8.
                at += out[at] == ' ' ? 1 : 3;
            }
        }
        // Must follow picture_frame for the same frame, as it reads back what that call left on
        // screen.
        picture_shown(upper.data(), lower.data());
        const std::vector<double> exact = half_cell_means(frames[n], rgb, width, 2 * height);
        std::vector<double> shown(exact.size());
        for (size_t i = 0; i < cells; ++i) {
            const size_t x = i % static_cast<size_t>(width), y = i / static_cast<size_t>(width);
            for (int half = 0; half < 2; ++half) {
                const unsigned value = half == 0 ? upper[i] : lower[i];
                // Each cell covers two rows of half cells, three components each. With a width of
                // 100, cell 205 is x 5, y 2; its lower half is in row 5 and starts at (5 * 100 +
                // 5) * 3 = 1515.
                double *colour = &shown[((2 * y + static_cast<size_t>(half)) * static_cast<size_t>(width) + x) * 3];
                components(truecolour ? value : colour_of_256(value), colour);
            }
        }
        for (size_t i = 0; i < exact.size(); i += 3) {
            const double d = delta_e76(&exact[i], &shown[i]);
            sum += d;
            worst = std::max(worst, d);
            ++counted;
        }
        // Only whole blocks count: at a width of 10 they start at 0 and 4, and columns 8 and 9 are
        // left out.
        for (int by = 0; by + block <= 2 * height; by += block)
            for (int bx = 0; bx + block <= width; bx += block) {
                double e[3] = {0, 0, 0}, s[3] = {0, 0, 0};
                for (int y = by; y < by + block; ++y)
                    for (int x = bx; x < bx + block; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 +
                                              static_cast<size_t>(c);
                            // Averaging before taking the distance lets errors in opposite
                            // directions within a block cancel, which a mean of the single
                            // distances would not.
                            e[c] += exact[at] / (block * block);
                            s[c] += shown[at] / (block * block);
                        }
                const double d = delta_e76(e, s);
                blurred_sum += d;
                blurred_worst = std::max(blurred_worst, d);
                ++blurred_counted;
            }
    }
    // The 80 is the 89 recorded frames less the 9 skipped, and has to change with either.
    std::printf("%d x %d, %s: %.0f bytes per frame (first frame %zu); delta E76 of the half cells: mean %.3f, "
                "largest %.3f; of 4 x 4 blocks: mean %.3f, largest %.3f\n",
                columns, rows, truecolour ? "24-bit" : "256 colours", bytes / 80, first_bytes, sum / static_cast<double>(counted),
                worst, blurred_sum / static_cast<double>(blurred_counted), blurred_worst);
    std::printf("  per frame: %.0f cells drawn of %zu, %.0f bytes of colours, %.0f of cursor moves\n", glyphs / 80, cells,
                colour_bytes / 80, move_bytes / 80);
    return 0;
}
