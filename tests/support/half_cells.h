#pragma once

// The measures of a terminal picture: the exact colours it stands for, what the terminal shows
// for a colour index, and how far off a shown colour is (also the measure of the built-in
// palette against face.png).

#include <vector>

// The mean of the 320 x 200 frame over each half cell of a width x height grid (red, green,
// blue in 0..255, unrounded), each frame pixel weighted by the part of it inside, through
// `rgb`, 8-bit red, green, blue for each palette index: 3 values a half cell, row by row.
std::vector<double> half_cell_means(const std::vector<unsigned char> &frame, const unsigned char *rgb, int width,
                                    int height);

// The CIELAB delta E (1976) between two sRGB colours, components in 0..255. The terminal's
// encoder has a CIELAB of its own, fast and in single precision; this one stays apart from it on
// purpose, in double precision from the definitions, so that a fault in the encoder's colours
// cannot hide from the measure.
double delta_e76(const double *rgb, const double *other_rgb);

// The colour that xterm's 256-colour palette gives index 16..255 (the 6 x 6 x 6 cube, then the
// grey ramp), as 0xRRGGBB: read from the palette's definition, apart from the encoder's tables
// on purpose, to check what the indices it chooses show.
unsigned colour_of_256(unsigned index);

// An 0xRRGGBB colour's components, for delta_e76.
void components(unsigned rgb, double *out);
