#include "image/png_file.h"

#include "image/colour.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

int write_png(const char *path, const unsigned char *pixels, const unsigned char *palette, int scale)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file) {
        png_error_text = std::strerror(errno);
        return 0;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        png_error_text = "out of memory";
        return 0;
    }
    const int width = 320 * scale;
    const int height = 200 * scale;
    std::vector<unsigned char> row(width);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return 0;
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
    png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);  // pixels 1.2 times as tall as wide
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const unsigned char *source = pixels + (y / scale) * 320;
        for (int x = 0; x < width; ++x)
            row[x] = source[x / scale];
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        png_error_text = std::strerror(errno);
        return 0;
    }
    return 1;
}
