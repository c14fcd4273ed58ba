#pragma once

// The frame as a kitty graphics image, pixel for pixel.

#include <string>

// Appends the frame as a kitty graphics image, 320 x 200 RGB pixels stretched over the area of
// area_columns x area_rows cells at (left, top), counted from 0, replacing the last frame's image.
void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out);

// Removes the image from the screen.
extern const char kitty_delete[];
