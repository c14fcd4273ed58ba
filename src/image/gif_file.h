#pragma once

// Writes 320 x 200 frames as an animated GIF that loops forever, each pixel enlarged to
// scale x scale, with the program's palette (6 bits a component) and the 5 : 6 pixel aspect;
// or with square pixels, the rows repeated to 320 x 240 a scale. Each call returns 1, or 0
// with the reason in gif_error_text and nothing left of the file; gif_end closes the file,
// which appears under its name only then (image/new_file.h).
int gif_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels,
              int delay_centiseconds);
int gif_add_frame(const unsigned char *pixels);
int gif_end();

extern const char *gif_error_text;
