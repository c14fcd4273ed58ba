// The animated WebP of morvale-frames, decoded again by libwebp's own animation decoder and
// compared frame by frame, in pixels and in time, with the raw frames of the same tool.

#include "frame_tool_files.h"
#include "run_program.h"

#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

static const std::string tool = MORVALE_BINARY_DIR "/morvale-frames";

struct decoded_frame {
    std::vector<uint8_t> rgba;
    int end_ms;  // when the frame gives way to the next
};

struct decoded_webp {
    int width = 0, height = 0;
    uint32_t loop_count = 1;
    std::vector<decoded_frame> frames;
};

static decoded_webp decode_webp(const std::string &path)
{
    const std::string bytes = read_whole_file(path);
    WebPData data = {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    decoded_webp decoded;
    if (!decoder) {
        ADD_FAILURE() << "libwebp cannot read " << path;
        return decoded;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    decoded.width = static_cast<int>(info.canvas_width);
    decoded.height = static_cast<int>(info.canvas_height);
    decoded.loop_count = info.loop_count;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t *canvas = nullptr;
        int end_ms = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &end_ms)) {
            ADD_FAILURE() << "libwebp cannot read frame " << decoded.frames.size() << " of " << path;
            break;
        }
        decoded.frames.push_back({{canvas, canvas + 4 * decoded.width * decoded.height}, end_ms});
    }
    WebPAnimDecoderDelete(decoder);
    return decoded;
}

// The pixels of `decoded` that are not the raw frame's palette colours, widened from 6 bits as
// a VGA DAC shows them, and opaque; each image row shows the frame row nearest its centre.
static int pixels_unlike(const std::vector<uint8_t> &rgba, int width, int height, const raw_frames &raw, int k)
{
    const int scale = width / 320;
    int different = 0;
    for (int y = 0; y < height; ++y) {
        const int frame_y = static_cast<int>((y + 0.5) * 200 / height);
        for (int x = 0; x < width; ++x) {
            const unsigned char index = static_cast<unsigned char>(raw.frames[k][frame_y * 320 + x / scale]);
            const uint8_t *pixel = &rgba[4 * (static_cast<size_t>(y) * width + x)];
            for (int c = 0; c < 3; ++c) {
                const unsigned char v = static_cast<unsigned char>(raw.palette[3 * index + c]);
                different += pixel[c] != ((v << 2) | (v >> 4));
            }
            different += pixel[3] != 255;
        }
    }
    return different;
}

// Frame k starts k refreshes of 1796/125875 s in, to the nearest millisecond.
static int refresh_ms(int k)
{
    return static_cast<int>(std::lround(k * 1796000.0 / 125875));
}

TEST(FramesWebp, HoldsTheSeamlessCycleExactInPixelsAndTime)
{
    const std::string directory = make_scratch_directory();
    const std::string path = directory + "/cycle.webp";
    const program_run run = run_program({tool, "--format", "webp", "--out", path});
    ASSERT_EQ(run.status, 0) << run.err;
    const raw_frames raw = read_raw_frames(tool, directory, 9, 80);

    const decoded_webp decoded = decode_webp(path);
    EXPECT_EQ(decoded.width, 320);
    EXPECT_EQ(decoded.height, 200);
    EXPECT_EQ(decoded.loop_count, 0u) << "for ever";
    ASSERT_EQ(decoded.frames.size(), 80u);
    for (int k = 0; k < 80; ++k) {
        EXPECT_EQ(pixels_unlike(decoded.frames[k].rgba, 320, 200, raw, k), 0) << "frame " << 9 + k;
        EXPECT_EQ(decoded.frames[k].end_ms, refresh_ms(k + 1)) << "frame " << 9 + k;
    }
    EXPECT_EQ(decoded.frames.back().end_ms, 1141) << "80 refreshes: 1,141.45 ms";
}

// Long enough that whole milliseconds a frame would drift (15 ms each would be 1.4 s late):
// each frame still starts at the millisecond nearest its refresh. Scaled, and with square pixels.
TEST(FramesWebp, ScalesAndKeepsTimeOverAnyRange)
{
    const std::string directory = make_scratch_directory();
    struct shape {
        const char *square_pixels;
        int from, count, scale, height;
    };
    for (const shape &c : {shape{nullptr, 0, 701, 1, 200}, shape{"--square-pixels", 3, 2, 3, 720},
                           shape{nullptr, 100, 2, 2, 400}}) {
        SCOPED_TRACE(std::to_string(c.count) + " frames from " + std::to_string(c.from) + " at scale " +
                     std::to_string(c.scale));
        const std::string path = directory + "/frames.webp";
        std::vector<std::string> command = {tool, "--format", "webp", "--out", path, "--from", std::to_string(c.from),
                                            "--count", std::to_string(c.count), "--scale", std::to_string(c.scale)};
        if (c.square_pixels)
            command.push_back(c.square_pixels);
        const program_run run = run_program(command);
        ASSERT_EQ(run.status, 0) << run.err;
        const raw_frames raw = read_raw_frames(tool, directory, c.from, c.count);
        const decoded_webp decoded = decode_webp(path);
        ASSERT_EQ(decoded.width, 320 * c.scale);
        ASSERT_EQ(decoded.height, c.height);
        ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(c.count));
        int frames_unlike = 0, times_unlike = 0;
        for (int k = 0; k < c.count; ++k) {
            frames_unlike += pixels_unlike(decoded.frames[k].rgba, decoded.width, decoded.height, raw, k) != 0;
            times_unlike += decoded.frames[k].end_ms != refresh_ms(k + 1);
        }
        EXPECT_EQ(frames_unlike, 0);
        EXPECT_EQ(times_unlike, 0);
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
    }
}

TEST(FramesWebp, RefusesWhatItCannotDoAndLeavesNoPartialFile)
{
    const std::string directory = make_scratch_directory();
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"--format", "webp"},
             {"--format", "webp", "--out", "-"},
             {"--format", "webp", "--out", directory + "/a.webp", "--taper", "0", "--bend", "0"},
             {"--format", "webp", "--out", directory + "/a.webp", "--scale", "17"}}) {
        const program_run run = run_program([&] {
            std::vector<std::string> command = {tool};
            command.insert(command.end(), bad.begin(), bad.end());
            return command;
        }());
        EXPECT_EQ(run.status, 2) << bad[bad.size() - 1];
        EXPECT_NE(run.err.find("morvale-frames: "), std::string::npos) << run.err;
    }
    const program_run missing = run_program({tool, "--format", "webp", "--out", directory + "/no/such/a.webp"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    EXPECT_EQ(run_program({tool, "--format", "webp", "--out", "/dev/full"}).status, 1);

    // A write that fails at a file-size limit leaves neither the file nor a temporary one.
    expect_file_size_limit_leaves_nothing(tool, "webp", "a.webp", directory);
}
