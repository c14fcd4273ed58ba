#pragma once

// Writes 320 x 200 frames as an animated GIF that loops forever, each pixel enlarged to
// scale x scale, with the program's palette (6 bits a component) and the 5 : 6 pixel aspect.
// Each call returns 1, or 0 with the reason in gif_error_text; gif_end closes the file.
int gif_begin(const char *path, const unsigned char *palette, int scale, int delay_centiseconds);
int gif_add_frame(const unsigned char *pixels);
int gif_end();

extern const char *gif_error_text;
