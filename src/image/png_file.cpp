/*
 * Encodes a 320-pixel-wide frame of palette indices through libpng, row by row, into the
 * descriptor that new_file_begin opens. A failed fwrite or fflush goes to png_error, whose handler
 * keeps the text and jumps back to the setjmp in write_png. There libpng's structures are freed
 * and the file closed before failed() abandons it. On success the file is closed first and then
 * committed under its name.
 */
#include "image/png_file.h"

#include "image/colour.h"
#include "image/frame_rows.h"
#include "image/new_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

const char *png_error_text = "";

// libpng may format its message in a buffer of its own that is gone once we have jumped out.
static char error_text[256];

static void on_png_error(png_structp png, png_const_charp message)
{
    std::snprintf(error_text, sizeof error_text, "%s", message);
    png_error_text = error_text;
    std::longjmp(png_jmpbuf(png), 1);
}

static void on_png_warning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one tells a full disk from a closed pipe.
static void write_data(png_structp png, png_bytep data, size_t length)
{
    std::FILE *file = static_cast<std::FILE *>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length)
        png_error(png, std::strerror(errno));
}

static void flush_data(png_structp png)
{
    std::FILE *file = static_cast<std::FILE *>(png_get_io_ptr(png));
    if (std::fflush(file) != 0)
        png_error(png, std::strerror(errno));
}

// Keeps the pointer, not a copy, so `why` has to outlive the call. Returns 0 for write_png to pass
// on.
static int failed(const char *why)
{
    png_error_text = why;
    new_file_abandon();
    return 0;
}

int write_png(const char *path, const unsigned char *pixels, const unsigned char *palette, int scale,
              bool square_pixels)
{
    const int descriptor = new_file_begin(path);
    std::FILE *file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
    if (!file) {
        // close() may change errno, so the reason the open or fdopen failed is kept first.
        const int error = errno;
        if (descriptor >= 0)
            close(descriptor);
        return failed(std::strerror(error));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return failed("out of memory");
    }
    const int width = 320 * scale;
    const int height = image_rows(scale, square_pixels);
    std::vector<unsigned char> row(width);
    // The pointers used here are set before setjmp and not changed until the jump, so they still
    // hold after it; with row built earlier, the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return failed(png_error_text);
    }
    png_set_write_fn(png, file, write_data, flush_data);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].red = dac_to_8bit(palette[3 * i]);
        colours[i].green = dac_to_8bit(palette[3 * i + 1]);
        colours[i].blue = dac_to_8bit(palette[3 * i + 2]);
    }
    png_set_PLTE(png, info, colours, 256);
    // 6 pixels a unit across and 5 down: pixels 1.2 times as tall as wide, as the 320 x 200 mode
    // shows them on a 4:3 screen; with the rows repeated, square ones.
    if (square_pixels)
        png_set_pHYs(png, info, 1, 1, PNG_RESOLUTION_UNKNOWN);
    else
        png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const unsigned char *source = pixels + frame_row(y, height) * 320;
        // The division repeats each index: at scale 3, x 0 to 2 read source[0] and x 957 to 959
        // read source[319].
        for (int x = 0; x < width; ++x)
            row[x] = source[x / scale];
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may meet a full disk only in fclose, so its result decides whether the file
    // gets its name.
    if (std::fclose(file) != 0 || !new_file_commit())
        return failed(std::strerror(errno));
    return 1;
}
