#pragma once

// The programs' PNG and GIF files decoded again by libpng and giflib, for the tests of the frame
// tool (this build's and the Windows one's) and of the screenshots that DOSBox saves.

#include <gif_lib.h>
#include <png.h>

#include <functional>
#include <string>
#include <vector>

struct decoded_png {
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<png_color> colours;
    png_uint_32 x_per_unit = 0, y_per_unit = 0;
    int unit = -1;
    std::vector<unsigned char> pixels;  // the rows as the file holds them
};

// Read from memory, so that nothing but libpng's own structures is left to free after an error.
// False, with an empty image, where the file is missing or libpng cannot read it (or not yet:
// a file still being written).
bool try_decode_png(const std::string &path, decoded_png &image);

// The same, where a file that cannot be read fails the test.
decoded_png decode_png(const std::string &path);

// Whether `colours` are the program's 256, widened to 8 bits as the writers widen them.
bool is_program_palette(const std::vector<png_color> &colours);

// A GIF read whole by giflib, closed when it goes.
struct decoded_gif {
    GifFileType *gif = nullptr;
    ~decoded_gif();
};

// Opens and reads the file; a failure is fatal to the test (check HasFatalFailure).
void open_gif(decoded_gif &decoded, const std::string &path);

// The file's colour map is the program's palette.
void expect_program_palette(const GifFileType *gif);

// The first image carries the NETSCAPE2.0 extension with a loop count of 0, for ever.
bool loops_forever(const SavedImage &first);

// The frame tool's default GIF at `path`: 320 x 200 at the 5:6 pixel, the program's palette, and
// the seamless cycle, frames 9 to 88 (`frame` gives each one's 64,000 indices), looping for ever,
// at the VGA's speed: 57 images of 2/100 s, image j the frame on show j/50 s after frame 9 was,
// 9 + floor(j/50 x 125875/1796). With every_frame, the 80 frames in turn, 2/100 s each.
void expect_seamless_cycle(const std::string &path, const std::function<std::string(int frame)> &frame,
                           bool every_frame = false);
