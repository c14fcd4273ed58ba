#pragma once

// Frames of the real loop, rendered in-process on the headless host, and the palette as the
// terminal shows it: what the terminal tests compare the screen with.

#include "half_cells.h"

#include <vector>

// Frames 0 .. count - 1, 320 x 200 palette indices each.
std::vector<std::vector<unsigned char>> rendered_frames(int count);

// The built-in palette, 8 bits a component.
std::vector<unsigned char> palette_8bit();

// The mean of the frame over each half cell of a width x height grid (red, green, blue in
// 0..255, unrounded), each frame pixel weighted by the part of it inside: 3 values a half cell,
// row by row.
std::vector<double> exact_half_cells(const std::vector<unsigned char> &frame, int width, int height);
