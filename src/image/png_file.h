#pragma once

// Writes a 320 x 200 frame as a paletted PNG, each pixel enlarged to scale x scale, with the
// 5 : 6 pixel aspect of the 320 x 200 mode on a 4 : 3 monitor. The palette is the program's,
// 6 bits a component. Returns 1, or 0 with the reason in png_error_text.
int write_png(const char *path, const unsigned char *pixels, const unsigned char *palette, int scale);

extern const char *png_error_text;
