// The window program's icons: each the size its name says, and exactly what
// assets/make_icons.py makes from face.png today; and the Windows programs' icon file, which
// holds each of them pixel for pixel, exactly as assets/windows/make_ico.py makes it.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Two tests hold the committed icons to their generators: each runs a Python script into a fresh
// temporary directory and compares the result with what lies under assets. PNGs are compared as
// decoded RGB, so the same pixels compressed differently still match, while the .ico must match
// byte for byte. read_rgb and icon_image both give rows from the top with red first, so images
// from the two formats compare directly. Either one reports failure as an image of size 0, which
// the width checks catch.
const std::filesystem::path source_dir = MORVALE_SOURCE_DIR;

// Three bytes a pixel with no padding between rows, so 16 by 16 takes 768 bytes.
struct rgb_image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Decoded by libpng, as a desktop reads it; empty where the file is missing or broken.
rgb_image read_rgb(const std::filesystem::path &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    rgb_image result;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    // PNG_IMAGE_SIZE is worked out from the format, so this must be set before the buffer is
    // sized.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return result;
    result = {image.width, image.height, pixels};
    return result;
}

TEST(IconGenerator, RemakesTheCommittedIconsPixelForPixel)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "morvale-icons-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path can be copied from the
    // pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path out = pattern;
    const std::string command = "/usr/bin/python3 '" + (source_dir / "assets" / "make_icons.py").string() +
                                "' --out '" + out.string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command << " (needs /usr/bin/python3 with Pillow)";
    const rgb_image face = read_rgb(source_dir / "assets" / "face.png");
    for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size) + ".png";
        SCOPED_TRACE(name);
        const rgb_image committed = read_rgb(source_dir / "assets" / "icons" / name);
        EXPECT_EQ(committed.width, size);
        EXPECT_EQ(committed.height, size);
        // After a failed run the outputs may be absent, and comparing them would only bury the
        // real error.
        if (status == 0) {
            EXPECT_TRUE(committed.pixels == read_rgb(out / name).pixels)
                << name << " differs from what assets/make_icons.py makes now; run it again";
        }
        if (size == face.width) {
            EXPECT_TRUE(committed.pixels == face.pixels) << "the full-size icon is not the face";
        }
    }
    std::filesystem::remove_all(out);
}

std::string file_bytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads from the highest byte down, so the bytes 00 01 give 256. at() throws on a truncated file
// instead of reading past its end.
uint32_t little(const std::string &bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<size_t>(i)));
    return value;
}

// Each image of the .ico as Windows reads it: a 32-bit DIB, rows from the bottom, blue first,
// then its AND mask. The pixels as RGB, top row first; empty where the image is not that form.
rgb_image icon_image(const std::string &ico, size_t entry)
{
    // A 6-byte header, then 16 bytes an entry: entry 2 starts at byte 38.
    const size_t at = 6 + 16 * entry;
    // One byte cannot hold 256, so the format writes it as 0.
    const unsigned width = little(ico, at, 1) ? little(ico, at, 1) : 256;
    const size_t bytes = little(ico, at + 8, 4), offset = little(ico, at + 12, 4);
    rgb_image image;
    // The DIB's height counts the colour rows and the mask rows, hence twice the width. Mask rows
    // are one bit a pixel, padded to 4 bytes: at width 48 that is 8 bytes a row, and 40 + 9216 +
    // 384 = 9640 in all.
    if (little(ico, offset, 4) != 40 || little(ico, offset + 4, 4) != width ||
        little(ico, offset + 8, 4) != 2 * width ||
        little(ico, offset + 14, 2) != 32 || bytes != 40 + 4 * width * width + (width + 31) / 32 * 4 * width)
        return image;
    image.width = image.height = width;
    for (unsigned y = 0; y < width; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // At width 16 the top row is stored last, 240 pixels in.
            const size_t pixel = offset + 40 + 4 * ((width - 1 - y) * width + x);
            for (int c : {2, 1, 0})
                image.pixels.push_back(static_cast<unsigned char>(ico.at(pixel + static_cast<size_t>(c))));
            EXPECT_EQ(static_cast<unsigned char>(ico.at(pixel + 3)), 255) << "a pixel not opaque at " << width;
        }
    return image;
}

TEST(IconGenerator, TheWindowsIconHoldsEveryIconPixelForPixelAsItsGeneratorMakesIt)
{
    const std::filesystem::path committed = source_dir / "assets" / "windows" / "morvale.ico";
    const std::string ico = file_bytes(committed);
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(little(ico, 0, 4), 0x10000u);  // reserved, then 1: icons
    std::vector<unsigned> sizes;
    // stoul stops at the x, so 48x48.png gives 48.
    for (const auto &entry : std::filesystem::directory_iterator(source_dir / "assets" / "icons"))
        sizes.push_back(static_cast<unsigned>(std::stoul(entry.path().filename().string())));
    // Directory order is unspecified, and image n of the .ico is matched with sizes[n]; sorting as
    // numbers keeps 16 before 128.
    std::sort(sizes.begin(), sizes.end());
    ASSERT_EQ(little(ico, 4, 2), sizes.size());
    for (size_t n = 0; n < sizes.size(); ++n) {
        SCOPED_TRACE(sizes[n]);
        const std::string name = std::to_string(sizes[n]) + "x" + std::to_string(sizes[n]) + ".png";
        const rgb_image expected = read_rgb(source_dir / "assets" / "icons" / name);
        const rgb_image image = icon_image(ico, n);
        EXPECT_EQ(image.width, sizes[n]);
        EXPECT_TRUE(image.pixels == expected.pixels) << "image " << n << " is not that icon's pixels";
    }

    std::string pattern = (std::filesystem::temp_directory_path() / "morvale-ico-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path out = std::filesystem::path(pattern) / "morvale.ico";
    const std::string command = "/usr/bin/python3 '" + (source_dir / "assets" / "windows" / "make_ico.py").string() +
                                "' --out '" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " (needs /usr/bin/python3 with Pillow)";
    // This also covers what icon_image passes over, such as the contents of the masks.
    EXPECT_TRUE(file_bytes(out) == ico) << "morvale.ico differs from what assets/windows/make_ico.py makes now";
    std::filesystem::remove_all(pattern);
}

}  // namespace
