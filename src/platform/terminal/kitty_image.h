#pragma once

// The frame as a kitty graphics image, pixel for pixel.

#include <string>

// The images the terminal is asked to keep: the loop's 80 frames, and some.
constexpr int most_kitty_images = 96;

// Appends the frame as a kitty graphics image, 320 x 200 RGB pixels stretched over the area of
// area_columns x area_rows cells at (left, top), counted from 0, replacing the last frame's
// placement. A frame not sent before is sent (deflated) and kept by the terminal; one sent
// before is only placed.
void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out);

// The screen was cleared (a new size, a continue after a frame cut short): the frames are sent
// again as they come, and placed whatever was placed before.
void kitty_forget();

// Removes every image the terminal may keep, and so the picture from the screen.
std::string kitty_delete_all();
