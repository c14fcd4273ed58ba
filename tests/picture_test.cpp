// The built-in tables: what the display and renderer rely on, how close they come to face.png,
// and that the committed sources are exactly what assets/make_picture.py makes today.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "half_cells.h"
#include "image/colour.h"
#include "picture/picture.h"

namespace {

const std::filesystem::path source_dir = MORVALE_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error, so callers have to tell that
// case apart themselves.
std::string read_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PicturePalette, EndsAreBlackAndWhiteAndEveryComponentFitsTheDac)
{
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(palette[c], 0) << "entry 0, component " << c;
        EXPECT_EQ(palette[255 * 3 + c], 63) << "entry 255, component " << c;
    }
    // DAC components have 6 bits, hence the limit of 63. The index runs over 256 entries of three
    // components each.
    for (int i = 0; i < 256 * 3; ++i)
        ASSERT_LE(palette[i], 63) << "entry " << i / 3 << ", component " << i % 3;
}

TEST(PictureTexture, NeverUsesTheWhiteEntry)
{
    for (int i = 0; i < 128 * 128; ++i)
        ASSERT_NE(texture[i], 255) << "texel (" << i % 128 << ", " << i / 128 << ")";
}

// Decodes face.png again with libpng and compares it, texel by texel in row-major order, with
// the colours the DAC shows: a transposed, flipped or badly reduced picture fails here.
TEST(PictureTexture, ShowsFaceCloseToTheOriginal)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::string path = (source_dir / "assets" / "face.png").string();
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // The format must be set before PNG_IMAGE_SIZE is used, since the size follows from it: 128 *
    // 128 * 3 = 49,152 bytes for RGB.
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 128u);
    ASSERT_EQ(image.height, 128u);
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for rows without padding, so the colour of texel i starts at byte 3 *
    // i.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;

    double total = 0, worst = 0;
    for (int i = 0; i < 128 * 128; ++i) {
        const unsigned char *entry = &palette[texture[i] * 3];
        const double shown[3] = {double(dac_to_8bit(entry[0])), double(dac_to_8bit(entry[1])), double(dac_to_8bit(entry[2]))};
        const double original[3] = {double(pixels[i * 3]), double(pixels[i * 3 + 1]), double(pixels[i * 3 + 2])};
        const double delta = delta_e76(original, shown);
        total += delta;
        worst = std::max(worst, delta);
    }
    // The mean bounds the picture as a whole, and the worst value catches a single bad texel that
    // the mean over 16,384 would hide.
    EXPECT_LE(total / (128 * 128), 2.0);
    EXPECT_LE(worst, 15.0);
}

TEST(PictureGenerator, RemakesTheCommittedSourcesByteForByte)
{
    // mkdtemp writes the final name over the X's in this string, so the path is taken from it only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "morvale-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::filesystem::path out = pattern;
    std::string command = "/usr/bin/python3 '" + (source_dir / "assets" / "make_picture.py").string() +
                          "' --out '" + out.string() + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << " (needs /usr/bin/python3 with Pillow and numpy)";
    // A failed run has nothing worth comparing, but the directory is still removed below.
    if (status == 0) {
        for (const char *name : {"texture.cpp", "palette.cpp"}) {
            std::string made = read_bytes(out / name);
            // Two unreadable files would compare equal as empty strings, so the made one must hold
            // something.
            EXPECT_FALSE(made.empty()) << name;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both sources in full.
            EXPECT_TRUE(made == read_bytes(source_dir / "src" / "picture" / name))
                << name << " differs from what assets/make_picture.py makes now; run it again";
        }
    }
    std::filesystem::remove_all(out);
}

}  // namespace
