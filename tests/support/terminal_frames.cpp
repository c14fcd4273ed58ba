/*
 * Collects frames from the headless host as raw palette indices; colour enters only when
 * exact_half_cells averages a frame through the 8-bit palette.
 */
#include "terminal_frames.h"

#include "image/colour.h"
#include "picture/picture.h"
#include "headless_run.h"

#include <algorithm>
#include <cstddef>

// Set for the length of one rendered_frames call, since keep has no parameter for its destination.
static std::vector<std::vector<unsigned char>> *collected;

static void keep(long, const unsigned char *pixels)
{
    collected->emplace_back(pixels, pixels + 320 * 200);
}

std::vector<std::vector<unsigned char>> rendered_frames(int count)
{
    std::vector<std::vector<unsigned char>> frames;
    collected = &frames;
    headless_run(count, keep);
    return frames;
}

std::vector<unsigned char> palette_8bit()
{
    std::vector<unsigned char> rgb(256 * 3);
    for (int i = 0; i < 256 * 3; ++i)
        rgb[static_cast<size_t>(i)] = dac_to_8bit(palette[i]);
    return rgb;
}

std::vector<double> exact_half_cells(const std::vector<unsigned char> &frame, int width, int height)
{
    // Converted once, on the first call.
    static const std::vector<unsigned char> rgb = palette_8bit();
    return half_cell_means(frame, rgb.data(), width, height);
}
