#pragma once

// The measures of a terminal picture: the exact colours it stands for, and how far off a shown
// colour is.

#include <vector>

// The mean of the 320 x 200 frame over each half cell of a width x height grid (red, green,
// blue in 0..255, unrounded), each frame pixel weighted by the part of it inside, through
// `rgb`, 8-bit red, green, blue for each palette index: 3 values a half cell, row by row.
std::vector<double> half_cell_means(const std::vector<unsigned char> &frame, const unsigned char *rgb, int width,
                                    int height);

// The CIELAB delta E (1976) between two sRGB colours, components in 0..255.
double delta_e76(const double *rgb, const double *other_rgb);
