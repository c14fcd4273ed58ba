#pragma once

// Writes a 320 x 200 frame as a paletted PNG, each pixel enlarged to scale x scale, with the
// 5 : 6 pixel aspect of the 320 x 200 mode on a 4 : 3 monitor; or with square pixels, its rows
// repeated to 320 x 240 a scale, for viewers that ignore the aspect. The palette is the
// program's, 6 bits a component. The file appears only once complete (image/new_file.h).
// Returns 1, or 0 with the reason in png_error_text.
int write_png(const char *path, const unsigned char *pixels, const unsigned char *palette, int scale,
              bool square_pixels = false);

extern const char *png_error_text;
