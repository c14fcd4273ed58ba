/*
 * Decodes PNG files through libpng and GIF files through giflib, and checks the results against
 * the program's palette and its expected frames. A PNG is first read whole into memory, and a
 * callback hands it to libpng piece by piece; libpng's errors jump back into try_decode_png, which
 * turns them into a false return. A GIF belongs to a decoded_gif from the moment it opens, so
 * every way out of a test closes it. expect_seamless_cycle builds on the GIF helpers: it opens the
 * file, checks the palette and looping, then compares image after image.
 */
#include "decoded_images.h"

#include "image/colour.h"
#include "picture/picture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct png_source {
    std::string data;
    size_t at = 0;
};

void read_from_memory(png_structp png, png_bytep out, size_t length)
{
    png_source *source = static_cast<png_source *>(png_get_io_ptr(png));
    // The bytes left are compared by subtraction, as `at` never passes the size and a sum could
    // overflow. png_error doesn't return: it jumps to the setjmp in try_decode_png, so the copy
    // below is never reached with too few bytes.
    if (source->data.size() - source->at < length)
        png_error(png, "the file ends early");
    std::memcpy(out, source->data.data() + source->at, length);
    source->at += length;
}

}  // namespace

bool try_decode_png(const std::string &path, decoded_png &image)
{
    png_source source{read_whole_file(path)};
    image = decoded_png{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Returns 0 when first called and nonzero when libpng jumps back here. png and info are set
    // before it and not changed until they are destroyed, so they are still valid to free on the
    // error path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        image = decoded_png{};
        return false;
    }
    png_set_read_fn(png, &source, read_from_memory);
    png_read_info(png, info);
    png_get_IHDR(png, info, &image.width, &image.height, &image.bit_depth, &image.colour_type, nullptr,
                 nullptr, nullptr);
    png_colorp colours = nullptr;
    int count = 0;
    // libpng owns the array that `colours` points to, so the entries are copied out before the
    // structures are destroyed.
    if (png_get_PLTE(png, info, &colours, &count))
        image.colours.assign(colours, colours + count);
    // Without a pHYs chunk this call leaves the fields alone, and the unit stays at -1.
    png_get_pHYs(png, info, &image.x_per_unit, &image.y_per_unit, &image.unit);
    // No transformation is asked for, so rows stay packed as in the file: 320 pixels take 320
    // bytes at 8-bit indices, 160 at 4-bit.
    const size_t row_bytes = png_get_rowbytes(png, info);
    image.pixels.resize(row_bytes * image.height);
    for (png_uint_32 y = 0; y < image.height; ++y)
        png_read_row(png, image.pixels.data() + y * row_bytes, nullptr);
    // Reads on to the end chunk, so a file cut off after its last row still counts as unreadable.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

decoded_png decode_png(const std::string &path)
{
    decoded_png image;
    if (!try_decode_png(path, image))
        ADD_FAILURE() << path << ": missing, or libpng cannot read it";
    return image;
}

bool is_program_palette(const std::vector<png_color> &colours)
{
    if (colours.size() != 256)
        return false;
    // The palette is flat, three components a colour: colour 5 is at 15, 16 and 17.
    for (int i = 0; i < 256; ++i)
        if (colours[i].red != dac_to_8bit(palette[3 * i]) || colours[i].green != dac_to_8bit(palette[3 * i + 1]) ||
            colours[i].blue != dac_to_8bit(palette[3 * i + 2]))
            return false;
    return true;
}

decoded_gif::~decoded_gif()
{
    int error = 0;
    if (gif)
        DGifCloseFile(gif, &error);
}

void open_gif(decoded_gif &decoded, const std::string &path)
{
    int error = 0;
    // Stored in `decoded` before anything is checked, so the destructor closes the file even if
    // reading its images fails.
    decoded.gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(decoded.gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(decoded.gif), GIF_OK) << GifErrorString(decoded.gif->Error);
}

void expect_program_palette(const GifFileType *gif)
{
    const ColorMapObject *map = gif->SColorMap;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(map->Colors[i].Red, dac_to_8bit(palette[3 * i])) << i;
        EXPECT_EQ(map->Colors[i].Green, dac_to_8bit(palette[3 * i + 1])) << i;
        EXPECT_EQ(map->Colors[i].Blue, dac_to_8bit(palette[3 * i + 2])) << i;
    }
}

bool loops_forever(const SavedImage &first)
{
    // giflib keeps an extension's later sub-blocks as blocks of their own, so the loop count is
    // looked for in the block after the name; stopping one short keeps i + 1 in range. The data is
    // a 1, then the count in two bytes, low byte first.
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock &block = first.ExtensionBlocks[i];
        const ExtensionBlock &data = first.ExtensionBlocks[i + 1];
        if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
            std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0)
            return data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
    }
    return false;
}

void expect_seamless_cycle(const std::string &path, const std::function<std::string(int frame)> &frame,
                           bool every_frame)
{
    decoded_gif decoded;
    open_gif(decoded, path);
    // An ASSERT in open_gif returns only from open_gif, so the failure has to be looked for here
    // before gif is used.
    if (::testing::Test::HasFatalFailure())
        return;
    const GifFileType *gif = decoded.gif;
    EXPECT_EQ(gif->SWidth, 320);
    EXPECT_EQ(gif->SHeight, 200);
    EXPECT_EQ(gif->AspectByte, 38);  // (38 + 15) / 64: the 5 : 6 pixel
    expect_program_palette(gif);
    // The frames after frame 9 that are on show at each image's time, 125875/1796 frames a
    // second; 57 images make the 80 frames' time most nearly.
    std::vector<int> shown;
    // In whole numbers, j x 125875 / 89800 rounded down: j = 1 gives 1, j = 2 gives 2, j = 3 gives
    // 4 (frame 3 is skipped), and the last, j = 56, gives 78.
    for (long j = 0; j < (every_frame ? 80 : 57); ++j)
        shown.push_back(every_frame ? static_cast<int>(j) : static_cast<int>(j * 125875 / (50 * 1796)));
    ASSERT_EQ(shown.size(), every_frame ? 80u : 57u);
    ASSERT_EQ(gif->ImageCount, static_cast<int>(shown.size()));
    EXPECT_TRUE(loops_forever(gif->SavedImages[0]));
    int centiseconds = 0;
    for (int k = 0; k < gif->ImageCount; ++k) {
        SCOPED_TRACE("image " + std::to_string(k) + ", frame " + std::to_string(9 + shown[k]));
        const SavedImage &image = gif->SavedImages[k];
        ASSERT_EQ(image.ImageDesc.Width, 320);
        ASSERT_EQ(image.ImageDesc.Height, 200);
        GraphicsControlBlock control;
        ASSERT_EQ(DGifSavedExtensionToGCB(decoded.gif, k, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 2);
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        centiseconds += control.DelayTime;
        const std::string expected = frame(9 + shown[k]);
        // The comparison below reads this many bytes from both sides; the image's 320 x 200 was
        // asserted above.
        ASSERT_EQ(expected.size(), 64000u);
        EXPECT_EQ(std::memcmp(image.RasterBits, expected.data(), expected.size()), 0);
        // Across the loop as within it: the next image is one or two frames on (frame 89 is
        // frame 9 again), never the same one, never more than a 50th of a second on.
        const int next = k + 1 < gif->ImageCount ? shown[k + 1] : 80 + shown[0];
        EXPECT_GE(next - shown[k], 1);
        EXPECT_LE(next - shown[k], every_frame ? 1 : 2);
    }
    // 1.140 s for the cycle's 80 frames of 1796/125875 s (1.14145 s); every frame takes 1.6 s.
    EXPECT_EQ(centiseconds, every_frame ? 160 : 114);
}
