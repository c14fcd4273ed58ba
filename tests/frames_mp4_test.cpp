// The MP4 of morvale-frames, read again by FFmpeg's own demuxer and VP9 decoder and compared frame
// by frame, in pixels and in time, with the raw frames of the same tool.

#include "run_program.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Checks video files by a round trip: the tool writes raw frames and a palette as the reference,
// then a video, which is decoded to packed RGB and compared component by component. Times are
// compared as exact fractions, so rounding cannot hide a drift. VP9 output must match exactly,
// while H.264 is held to error limits. The remaining checks cover refused options, failed writes
// and what is left on disk afterwards.
static const std::string tool = MORVALE_BINARY_DIR "/morvale-frames";

// The three vectors run in parallel, one entry per decoded frame in output order. If the file
// cannot be opened they stay empty, so a caller must check the frame count before indexing them.
struct decoded_mp4 {
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational time_base = {0, 1};
    long long duration = 0;  // in time_base
    AVRational sample_aspect = {0, 1};
    int width = 0, height = 0;
    std::vector<int> formats;           // each frame's pixel format
    std::vector<long long> starts;      // each frame's time, in time_base
    std::vector<std::vector<unsigned char>> rgb;  // each frame's pixels, red, green, blue
};

// Appends one entry to each of the three vectors, so their indices stay matched. Only the two
// pixel formats handled here are converted; another would leave black pixels, and its recorded
// format tells the caller.
static void take_frame(const AVFrame *frame, decoded_mp4 &decoded)
{
    decoded.formats.push_back(frame->format);
    decoded.starts.push_back(frame->best_effort_timestamp);
    std::vector<unsigned char> rgb(3 * static_cast<size_t>(frame->width) * frame->height);
    // H.264's limited-range BT.709, back to RGB as players show it.
    const auto clamp = [](double v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    if (frame->format == AV_PIX_FMT_YUV420P)
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                // Limited range puts black at 16 and white at 235, so 219 steps widen to 255;
                // chroma spans 224 steps around 128. Halving x and y makes each 2 x 2 block of
                // pixels share one chroma sample.
                const double luma = (frame->data[0][y * frame->linesize[0] + x] - 16) * 255.0 / 219;
                const double u = (frame->data[1][y / 2 * frame->linesize[1] + x / 2] - 128) * 255.0 / 224;
                const double v = (frame->data[2][y / 2 * frame->linesize[2] + x / 2] - 128) * 255.0 / 224;
                const double r = luma + 1.5748 * v, b = luma + 1.8556 * u;
                unsigned char *pixel = &rgb[3 * (static_cast<size_t>(y) * frame->width + x)];
                pixel[0] = clamp(r);
                // Green is what remains of luma once the red and blue shares are taken out. This
                // needs r and b before clamping, because the luma equation holds only for the
                // unclamped values.
                pixel[1] = clamp((luma - 0.2126 * r - 0.0722 * b) / 0.7152);
                pixel[2] = clamp(b);
            }
    if (frame->format == AV_PIX_FMT_GBRP)
        for (int y = 0; y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                unsigned char *pixel = &rgb[3 * (static_cast<size_t>(y) * frame->width + x)];
                // GBRP stores its planes as green, blue, red, hence the order 2, 0, 1. Rows are
                // stepped by linesize, which may be larger than the width because of padding.
                pixel[0] = frame->data[2][y * frame->linesize[2] + x];
                pixel[1] = frame->data[0][y * frame->linesize[0] + x];
                pixel[2] = frame->data[1][y * frame->linesize[1] + x];
            }
    decoded.rgb.push_back(std::move(rgb));
}

// Reads the only stream of the file, copies its properties and decodes it to the end. Problems are
// recorded as test failures rather than thrown, and the caller still gets whatever was decoded.
static decoded_mp4 decode_mp4(const std::string &path)
{
    decoded_mp4 decoded;
    AVFormatContext *container = nullptr;
    if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(container, nullptr) < 0 || container->nb_streams != 1) {
        ADD_FAILURE() << "FFmpeg cannot read " << path << " as one stream";
        avformat_close_input(&container);
        return decoded;
    }
    const AVStream *stream = container->streams[0];
    // These are copied out because the stream belongs to the container and goes away when it is
    // closed.
    decoded.codec = stream->codecpar->codec_id;
    decoded.time_base = stream->time_base;
    decoded.duration = stream->duration;
    decoded.sample_aspect = stream->sample_aspect_ratio;
    decoded.width = stream->codecpar->width;
    decoded.height = stream->codecpar->height;
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext *codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
        ADD_FAILURE() << "no decoder for " << path;
    else {
        bool more = true;
        while (more) {
            more = av_read_frame(container, packet) >= 0;
            // At the end of the file a null packet puts the decoder into draining mode, so that
            // frames it still holds back come out. The inner loop then takes frames until the
            // decoder wants more input or is finished; one packet need not give exactly one frame.
            avcodec_send_packet(codec, more ? packet : nullptr);
            av_packet_unref(packet);
            while (avcodec_receive_frame(codec, frame) >= 0)
                take_frame(frame, decoded);
        }
    }
    // These calls accept pointers that are still null, so the path without a decoder shares the
    // same cleanup.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&container);
    return decoded;
}

// Reference frames as palette indices, with the palette needed to turn them into colours.
struct raw_frames {
    std::string palette;  // 256 x red, green, blue, 0..63
    std::vector<std::string> frames;
};

// Returns frames from to from + count - 1, with frames[0] holding frame `from`, so an index here
// matches the index in a video of the same range. EXPECT is used since ASSERT cannot return from a
// function with a value.
static raw_frames read_raw_frames(const std::string &directory, int from, int count)
{
    raw_frames raw;
    EXPECT_EQ(run_program({tool, "--palette", directory + "/palette"}).status, 0);
    EXPECT_EQ(run_program({tool, "--from", std::to_string(from), "--count", std::to_string(count), "--format",
                           "raw", "--out", directory}).status, 0);
    raw.palette = read_whole_file(directory + "/palette");
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.raw", from + k);
        raw.frames.push_back(read_whole_file(directory + name));
    }
    return raw;
}

// The components that are further than `tolerance` from the raw frame's palette colours widened
// from 6 bits as a VGA DAC shows them; each image row shows the frame row nearest its centre.
// `total_error`, where given, adds up how far they all are.
static int components_unlike(const std::vector<unsigned char> &rgb, int width, int height, const std::string &raw,
                             const std::string &palette, int tolerance = 0, long long *total_error = nullptr)
{
    // The width must be a whole multiple of 320, since x / scale maps each image column back to
    // its frame column.
    const int scale = width / 320;
    int different = 0;
    for (int y = 0; y < height; ++y) {
        // At height 480, rows 0 and 1 fall in frame row 0 (0.21 and 0.63), and rows 2 to 4 in
        // frame row 1.
        const int frame_y = static_cast<int>((y + 0.5) * 200 / height);
        for (int x = 0; x < width; ++x) {
            // Without the cast, an index of 128 or more would be negative where char is signed.
            const unsigned char index = static_cast<unsigned char>(raw[frame_y * 320 + x / scale]);
            for (int c = 0; c < 3; ++c) {
                const unsigned char v = static_cast<unsigned char>(palette[3 * index + c]);
                // Repeating the top two bits at the bottom reaches the full range: 63 becomes 252
                // | 3 = 255, 32 becomes 128 | 2 = 130, and 0 stays 0.
                const int error = std::abs(rgb[3 * (static_cast<size_t>(y) * width + x) + c] - ((v << 2) | (v >> 4)));
                different += error > tolerance;
                if (total_error)
                    *total_error += error;
            }
        }
    }
    return different;
}

// Every frame exact, in planar RGB, frame k starting k refreshes of 1796/125875 s in.
static void expect_frames(const decoded_mp4 &decoded, const raw_frames &raw, int width, int height,
                          AVRational sample_aspect)
{
    EXPECT_EQ(decoded.codec, AV_CODEC_ID_VP9);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(av_cmp_q(decoded.sample_aspect, sample_aspect), 0)
        << decoded.sample_aspect.num << ":" << decoded.sample_aspect.den;
    // Must be fatal: the loop below indexes the decoded vectors by the raw frames' count.
    ASSERT_EQ(decoded.rgb.size(), raw.frames.size());
    // Ticks times time base as a fraction: 80 frames must come to exactly 80 x 1796/125875 s.
    const AVRational duration = av_mul_q(AVRational{static_cast<int>(decoded.duration), 1}, decoded.time_base);
    EXPECT_EQ(av_cmp_q(duration, AVRational{static_cast<int>(raw.frames.size()) * 1796, 125875}), 0)
        << "the last frame lasts a refresh too: " << decoded.duration;
    for (size_t k = 0; k < raw.frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(decoded.formats[k], AV_PIX_FMT_GBRP);
        EXPECT_EQ(components_unlike(decoded.rgb[k], width, height, raw.frames[k], raw.palette), 0);
        const AVRational start = av_mul_q(AVRational{static_cast<int>(decoded.starts[k]), 1}, decoded.time_base);
        EXPECT_EQ(av_cmp_q(start, AVRational{static_cast<int>(k) * 1796, 125875}), 0)
            << decoded.starts[k] << " x " << decoded.time_base.num << "/" << decoded.time_base.den;
    }
}

TEST(FramesMp4, HoldsTheSeamlessCycleExactInPixelsAndTimeInAFileOrAPipe)
{
    const std::string directory = make_scratch_directory();
    // The tool gets no range below, so this also pins its default to frames 9 to 88.
    const raw_frames raw = read_raw_frames(directory, 9, 80);
    const std::string path = directory + "/cycle.mp4";
    const program_run run = run_program({tool, "--format", "mp4", "--out", path});
    ASSERT_EQ(run.status, 0) << run.err;
    {
        SCOPED_TRACE("a file");
        expect_frames(decode_mp4(path), raw, 320, 200, AVRational{5, 6});
    }
    // Into a pipe, which cannot be gone back over: fragments, the same frames.
    const program_run piped = run_program({"/bin/sh", "-c", "\"$0\" --format mp4 --out - | cat", tool});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out.find("moof") != std::string::npos) << "fragmented";
    const std::string piped_path = directory + "/piped.mp4";
    std::FILE *file = std::fopen(piped_path.c_str(), "wb");
    std::fwrite(piped.out.data(), 1, piped.out.size(), file);
    std::fclose(file);
    SCOPED_TRACE("a pipe");
    expect_frames(decode_mp4(piped_path), raw, 320, 200, AVRational{5, 6});
}

TEST(FramesMp4, ScalesWithSquarePixelsOverAnyRange)
{
    const std::string directory = make_scratch_directory();
    const raw_frames raw = read_raw_frames(directory, 300, 3);
    const std::string path = directory + "/scaled.mp4";
    const program_run run = run_program({tool, "--format", "mp4", "--out", path, "--from", "300", "--count", "3",
                                         "--scale", "2", "--square-pixels"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Scale 2 gives 640 x 400, and square pixels raise the height by 6/5 to 480. Times count from
    // the start of the range: frame 300 is shown at 0.
    expect_frames(decode_mp4(path), raw, 640, 480, AVRational{1, 1});
}

// H.264 in 4:2:0 is not exact, but at an even scale each colour sample lies inside one frame
// pixel: no colour bleeds into its neighbours, and what is left is the codec's small error.
TEST(FramesMp4, H264IsNearAndKeepsTheTime)
{
    const std::string directory = make_scratch_directory();
    const raw_frames raw = read_raw_frames(directory, 9, 20);
    const std::string path = directory + "/near.mp4";
    const program_run run = run_program({tool, "--format", "mp4", "--h264", "--out", path, "--from", "9", "--count", "20"});
    ASSERT_EQ(run.status, 0) << run.err;
    const decoded_mp4 decoded = decode_mp4(path);
    EXPECT_EQ(decoded.codec, AV_CODEC_ID_H264);
    EXPECT_EQ(decoded.width, 640) << "scale 2 by default";
    EXPECT_EQ(decoded.height, 400);
    EXPECT_EQ(av_cmp_q(decoded.sample_aspect, AVRational{5, 6}), 0);
    ASSERT_EQ(decoded.rgb.size(), 20u);
    long long total_error = 0;
    int far = 0;
    for (size_t k = 0; k < 20; ++k) {
        EXPECT_EQ(decoded.formats[k], AV_PIX_FMT_YUV420P);
        // A component may be off by up to 24 before it counts as far, while total_error gathers
        // every deviation, including those within the tolerance.
        far += components_unlike(decoded.rgb[k], 640, 400, raw.frames[k], raw.palette, 24, &total_error);
        const AVRational start = av_mul_q(AVRational{static_cast<int>(decoded.starts[k]), 1}, decoded.time_base);
        EXPECT_EQ(av_cmp_q(start, AVRational{static_cast<int>(k) * 1796, 125875}), 0) << "frame " << k;
    }
    // That is 15,360,000 components, so fewer than 76,800 may be far off.
    const double components = 20.0 * 640 * 400 * 3;
    EXPECT_LT(total_error / components, 3.0) << "mean error in 255ths";
    EXPECT_LT(far / components, 0.005) << "components off by more than 24/255";
    // In both cases a 2 x 2 chroma block would straddle frame pixels: at scale 3 by the odd width,
    // and with square pixels at height 480 because image rows 4 and 5 belong to frame rows 1 and
    // 2.
    for (const std::vector<std::string> &bad : std::vector<std::vector<std::string>>{
             {"--scale", "3"}, {"--square-pixels"}}) {
        std::vector<std::string> command = {tool, "--format", "mp4", "--h264", "--out", directory + "/bad.mp4"};
        command.insert(command.end(), bad.begin(), bad.end());
        EXPECT_EQ(run_program(command).status, 2) << bad[0];
    }
    EXPECT_EQ(run_program({tool, "--format", "webp", "--h264", "--out", directory + "/a.webp"}).status, 2);
}

TEST(FramesMp4, RefusesWhatItCannotDoAndLeavesNoPartialFile)
{
    const std::string directory = make_scratch_directory();
    EXPECT_EQ(run_program({tool, "--format", "mp4"}).status, 2);
    EXPECT_EQ(run_program({tool, "--format", "mp4", "--out", directory + "/a.mp4", "--taper", "0", "--bend", "0"}).status, 2);
    const program_run missing = run_program({tool, "--format", "mp4", "--out", directory + "/no/such/a.mp4"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    const program_run full = run_program({tool, "--format", "mp4", "--out", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find(std::strerror(ENOSPC)), std::string::npos) << full.err;

    // An ignored signal stays ignored across exec, so a write past the size limit fails with EFBIG
    // instead of killing the tool. The disposition belongs to the whole test process and is put
    // back right after the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const program_run limited =
        run_program({"/usr/bin/prlimit", "--fsize=100000", tool, "--format", "mp4", "--out", "a.mp4"}, -1, directory);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find(std::string("a.mp4: ") + std::strerror(EFBIG)), std::string::npos) << limited.err;
    // The earlier runs leave nothing in this directory, so emptiness shows that the partial file
    // was removed. The copy below must come after this check.
    EXPECT_TRUE(std::filesystem::is_empty(directory));

    // Without its module (the program alone, away from its build): it says which, and why.
    const std::string alone = directory + "/morvale-frames";
    std::filesystem::copy_file(tool, alone);
    const program_run no_module = run_program({alone, "--format", "mp4", "--out", directory + "/a.mp4"});
    EXPECT_EQ(no_module.status, 1);
    EXPECT_NE(no_module.err.find("MP4 needs the module "), std::string::npos) << no_module.err;
    // A missing module must be noticed without leaving an output file behind.
    EXPECT_FALSE(std::filesystem::exists(directory + "/a.mp4"));
}
