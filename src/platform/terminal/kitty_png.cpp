/*
 * Compresses a paletted frame into a PNG held in memory, then appends it to the output as one
 * kitty graphics command placed at a cell position. libpng hands its output to a callback that
 * grows a string, and that string becomes the chunked payload. A failed encoding leaves the output
 * untouched.
 */
#include "platform/terminal/kitty_png.h"
#include "platform/terminal/kitty_payload.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

static void append_bytes(png_structp png, png_bytep bytes, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(bytes), length);
}

// Must be given: with a null flush function libpng falls back to its own, which would treat the
// string as a FILE.
static void flush_nothing(png_structp) {}

// The frame as a PNG file's bytes; empty if libpng fails (out of memory).
static std::string png_bytes(const unsigned char *frame, const unsigned char *rgb)
{
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return file;
    }
    // libpng's errors jump back here, so a half-written file is dropped and an empty string
    // reports the failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &file, append_bytes, flush_nothing);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    png_set_PLTE(png, info, palette, 256);
    // Level 6 with no filter: each level lower costs konsole frames in the bytes it adds.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    // Palette, filter and level have to be set by now, as this writes the chunks that precede the
    // pixels.
    png_write_info(png, info);
    for (int y = 0; y < 200; ++y)
        png_write_row(png, frame + 320 * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

void kitty_png_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                     int area_rows, std::string &out)
{
    const std::string file = png_bytes(frame, rgb);
    if (file.empty())
        return;  // this frame is not shown; the next may be
    char head[128];
    // Terminal positions count from 1, so cell (0, 0) becomes "1;1". Mode 2026 holds back drawing
    // until the closing sequence below.
    int length = std::snprintf(head, sizeof head, "\x1b[?2026h\x1b[%d;%dH", top + 1, left + 1);
    out.append(head, static_cast<size_t>(length));
    char keys[96];
    // The fixed image and placement numbers make each frame replace the last; C=1 leaves the
    // cursor still, and q=2 silences the terminal's answers.
    std::snprintf(keys, sizeof keys, "a=T,f=100,i=1,p=1,c=%d,r=%d,C=1,q=2", area_columns, area_rows);
    append_kitty_chunks(out, keys, reinterpret_cast<const unsigned char *>(file.data()), file.size());
    out += "\x1b[?2026l";
}
