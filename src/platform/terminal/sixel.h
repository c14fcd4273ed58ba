#pragma once

// The frame as a sixel image: every pixel of the 320 x 200 frame repeated over the nearest
// pixels of a larger picture, each palette index its own colour register.

#include <string>

// What a terminal shows, in 8 bits, for a sixel colour of `percent`: xterm ((p * 65535) / 100)
// >> 8, others p * 255 / 100, truncated.
int sixel_shown(int percent, bool xterm_rounding);

// The percentage whose colour as shown lies nearest `value` (0..255).
int sixel_percent(int value, bool xterm_rounding);

// The largest 4:3 picture within width x height pixels and, where not 0, the largest image the
// terminal allows.
void sixel_size(int width, int height, int largest_width, int largest_height, int *picture_width, int *picture_height);

// The picture's size for the frames that follow.
void sixel_fit(int width, int height);

// Appends the frame (320 x 200 palette indices; rgb holds 256 8-bit red, green, blue triples)
// as one sixel image drawn at the cursor: the registers of the colours it uses, then per band
// of six rows a line of each column's base colour painted over all six rows, and lines of the
// other colours over it, several colours to a line where their columns do not meet.
void sixel_frame(const unsigned char *frame, const unsigned char *rgb, bool xterm_rounding, std::string &out);
