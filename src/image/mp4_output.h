#pragma once

// The frame tool's MP4 (image/mp4_file.h), through the module that holds the writer: loaded on
// begin, from beside the program (a build tree) or from where it is installed. The file appears
// under its name only once complete (image/new_file.h); a pipe or a device is written as it is,
// the MP4 fragmented then. Each call returns 1, or 0 with the reason in mp4_error_text and
// nothing left of the file.
int mp4_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels, bool h264);
int mp4_add_frame(const unsigned char *pixels);
int mp4_end();

extern const char *mp4_error_text;
