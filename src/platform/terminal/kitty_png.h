#pragma once

// The frame as a kitty graphics image in PNG, for konsole: it takes the image in a small part
// of the bytes of kitty_frame's raw pixels, and shows more frames the fewer bytes each takes.

#include <string>

// Appends the frame (320 x 200 palette indices; rgb holds 256 8-bit red, green, blue triples)
// as a paletted PNG (f=100) stretched over area_columns x area_rows cells at (left, top),
// counted from 0, replacing the last frame's image as kitty_frame does.
void kitty_png_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                     int area_rows, std::string &out);
