// The window program's icons: each the size its name says, and exactly what
// assets/make_icons.py makes from face.png today.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::filesystem::path source_dir = MORVALE_SOURCE_DIR;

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

}  // namespace
