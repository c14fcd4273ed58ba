// The animated GIF of morvale-frames, decoded again with giflib and compared frame by frame with
// the raw frames of the same tool.

#include "decoded_images.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Runs the frames tool as a child process, has it write a GIF and raw frames into a scratch
// directory, and compares colour indices byte for byte. The raw run must come before the
// comparison, since the raw files are the reference. Exit statuses are checked too: 0 for success,
// 2 for a request its options rule out, 1 for an output that fails.
static const std::string tool = MORVALE_BINARY_DIR "/morvale-frames";

// The number is padded to six digits, so frame 9 is read from /frame-000009.raw; an earlier raw
// run into the same directory must have covered it.
static std::string raw_frame(const std::string &directory, int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%06d.raw", frame);
    return read_whole_file(directory + name);
}

TEST(FramesGif, HoldsTheSeamlessCycleFrameByFrame)
{
    const std::string directory = make_scratch_directory();
    const std::string path = directory + "/cycle.gif";
    ASSERT_EQ(run_program({tool, "--format", "gif", "--out", path}).status, 0);
    // Frames 9 to 88, named by their absolute numbers, which are also the numbers the callback
    // below receives.
    ASSERT_EQ(run_program({tool, "--from", "9", "--count", "80", "--format", "raw", "--out", directory}).status, 0);
    const program_run piped = run_program({tool, "--format", "gif", "--out", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Comparing inside EXPECT_TRUE keeps two whole binary files out of the failure message.
    EXPECT_TRUE(piped.out == read_whole_file(path)) << "the same file on standard output";

    expect_seamless_cycle(path, [&](int frame) { return raw_frame(directory, frame); });

    // Every frame in turn, as an option.
    ASSERT_EQ(run_program({tool, "--format", "gif", "--every-frame", "--out", path}).status, 0);
    expect_seamless_cycle(path, [&](int frame) { return raw_frame(directory, frame); }, true);
}

// Any range keeps time too: --count 10 from frame 3 is the 7 images of 2/100 s nearest those 10
// frames' 0.1427 s, each frame 3 + floor(j/50 x 125875/1796).
TEST(FramesGif, AnyRangeKeepsTime)
{
    const std::string directory = make_scratch_directory();
    const std::string path = directory + "/range.gif";
    ASSERT_EQ(run_program({tool, "--from", "3", "--count", "10", "--format", "raw", "--out", directory}).status, 0);
    ASSERT_EQ(run_program({tool, "--format", "gif", "--from", "3", "--count", "10", "--out", path}).status, 0);
    decoded_gif decoded;
    open_gif(decoded, path);
    // A fatal assertion inside a helper ends only that helper, so the test must stop here itself
    // before it uses decoded.gif.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // One image step is 125875/1796/50 = 1.4017 frames: image 2 is at 2.80, giving frame 5, and
    // image 3 at 4.21, giving frame 7, so frame 6 is passed over.
    const int expected[] = {3, 4, 5, 7, 8, 10, 11};
    ASSERT_EQ(decoded.gif->ImageCount, 7);
    for (int j = 0; j < 7; ++j) {
        EXPECT_EQ(std::memcmp(decoded.gif->SavedImages[j].RasterBits, raw_frame(directory, expected[j]).data(), 64000), 0)
            << "image " << j << ", frame " << expected[j];
    }
}

TEST(FramesGif, ScalesByWholePixelsAndTakesAnyRange)
{
    const std::string directory = make_scratch_directory();
    ASSERT_EQ(run_program({tool, "--from", "3", "--count", "2", "--format", "raw", "--out", directory}).status, 0);
    struct shape {
        const char *square_pixels;
        int height;
        int aspect_byte;  // (byte + 15) / 64 is the pixel's width over its height
    };
    // 200 rows at scale 3 make 600, and square pixels stretch them by 6/5 to 720. The aspect bytes
    // give (38 + 15)/64 = 0.828, the nearest step to 5/6, and (49 + 15)/64 = 1.
    for (const shape &c : {shape{nullptr, 600, 38}, shape{"--square-pixels", 720, 49}}) {
        SCOPED_TRACE(c.square_pixels ? c.square_pixels : "rows as they are");
        const std::string path = directory + "/scaled.gif";
        // With --every-frame image k is frame 3 + k, as the loop below relies on; otherwise images
        // are picked by time.
        std::vector<std::string> command = {tool,    "--format", "gif", "--every-frame", "--out", path,
                                            "--from", "3",       "--count", "2", "--scale", "3"};
        if (c.square_pixels)
            command.push_back(c.square_pixels);
        ASSERT_EQ(run_program(command).status, 0);

        decoded_gif decoded;
        open_gif(decoded, path);
        ASSERT_EQ(decoded.gif->SWidth, 960);
        ASSERT_EQ(decoded.gif->SHeight, c.height);
        EXPECT_EQ(decoded.gif->AspectByte, c.aspect_byte);
        ASSERT_EQ(decoded.gif->ImageCount, 2);
        for (int k = 0; k < 2; ++k) {
            const std::string raw = raw_frame(directory, 3 + k);
            const SavedImage &image = decoded.gif->SavedImages[k];
            ASSERT_EQ(image.ImageDesc.Height, c.height);
            int different = 0;
            for (int y = 0; y < c.height; ++y) {
                // At height 720 the frame rows take turns at 4 and 3 image rows: y = 3 gives 0.97,
                // still row 0, and y = 4 gives 1.25, row 1.
                const int frame_y = static_cast<int>((y + 0.5) * 200 / c.height);  // the nearest row
                for (int x = 0; x < 960; ++x)
                    different += image.RasterBits[y * 960 + x] != static_cast<unsigned char>(raw[frame_y * 320 + x / 3]);
            }
            EXPECT_EQ(different, 0) << "frame " << 3 + k;
        }
    }
}

TEST(FramesGif, RefusesWhatItCannotDo)
{
    const std::string directory = make_scratch_directory();
    EXPECT_EQ(run_program({tool, "--format", "gif"}).status, 2);
    EXPECT_EQ(run_program({tool, "--format", "png", "--every-frame"}).status, 2);
    EXPECT_EQ(run_program({tool, "--format", "gif", "--out", directory + "/a.gif", "--taper", "0", "--bend", "0"}).status, 2);
    const program_run missing = run_program({tool, "--format", "gif", "--out", directory + "/no/such/a.gif"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    // /dev/full opens normally and fails on writing, unlike the missing directory above, which
    // fails on opening.
    EXPECT_EQ(run_program({tool, "--format", "gif", "--out", "/dev/full"}).status, 1);
}
