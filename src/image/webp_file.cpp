#include "image/webp_file.h"

#include "image/colour.h"
#include "image/frame_rows.h"
#include "image/new_file.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

const char *webp_error_text = "";

// Each frame is a whole picture of its own, coded apart from the others: on the loop's frames,
// which change everywhere, that is 10% smaller than libwebp's animation encoder makes them with
// their unchanged pixels left out, and the frames can be coded side by side on several cores.
// Method 1 at quality 50 was measured on the 80-frame loop: higher efforts make it at most 2%
// smaller in twice the time.
static const int coding_method = 1;
static const float coding_quality = 50;
static const int frames_a_batch = 32;

static WebPMux *mux;
static int file = -1;
static int webp_scale;
static int webp_rows;
static long long frames_added;
static uint32_t colours[256];
static std::vector<std::vector<unsigned char>> batch;  // frames waiting to be coded
static size_t batch_size;

long long webp_frame_start_ms(long long k)
{
    // k * 1796 / 125875 s in ms, rounded half up in whole numbers: no error adds up over frames.
    return (2 * k * 1796000 + 125875) / (2 * 125875);
}

static void release()
{
    if (mux)
        WebPMuxDelete(mux);
    mux = nullptr;
    batch.clear();
    batch_size = 0;
    if (file >= 0)
        close(file);
    file = -1;
}

// A WebP that fails is not left behind, not even in part.
static int give_up(const char *why)
{
    webp_error_text = why;
    release();
    new_file_abandon();
    return 0;
}

int webp_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels)
{
    // Opened first, so that a directory that is not there is said before any frame is drawn.
    file = new_file_begin(path);
    if (file < 0)
        return give_up(std::strerror(errno));
    webp_scale = scale;
    webp_rows = image_rows(scale, square_pixels);
    frames_added = 0;
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xff000000u | uint32_t(dac_to_8bit(palette[3 * i])) << 16 |
                     uint32_t(dac_to_8bit(palette[3 * i + 1])) << 8 | dac_to_8bit(palette[3 * i + 2]);
    mux = WebPMuxNew();
    if (!mux)
        return give_up("out of memory");
    WebPMuxAnimParams animation;
    animation.bgcolor = 0xff000000u;
    animation.loop_count = 0;  // for ever
    if (WebPMuxSetAnimationParams(mux, &animation) != WEBP_MUX_OK)
        return give_up("out of memory");
    batch.assign(frames_a_batch, std::vector<unsigned char>(320 * 200));
    batch_size = 0;
    return 1;
}

struct coded_frame {
    WebPMemoryWriter writer;
    bool ok = false;
    const char *error = "";
};

static const char *encoding_error(WebPEncodingError error)
{
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture is too large for WebP";
    default:
        return "libwebp could not code a frame";
    }
}

static void code_frame(const unsigned char *pixels, coded_frame &coded)
{
    WebPConfig config;
    WebPPicture picture;
    WebPMemoryWriterInit(&coded.writer);
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        coded.error = "this libwebp is not the one morvale-frames was built with";
        return;
    }
    config.lossless = 1;
    config.exact = 1;
    config.method = coding_method;
    config.quality = coding_quality;
    picture.use_argb = 1;
    picture.width = 320 * webp_scale;
    picture.height = webp_rows;
    if (!WebPPictureAlloc(&picture)) {
        coded.error = "out of memory";
        return;
    }
    for (int y = 0; y < webp_rows; ++y) {
        const unsigned char *source = pixels + frame_row(y, webp_rows) * 320;
        uint32_t *row = picture.argb + static_cast<size_t>(y) * picture.argb_stride;
        for (int x = 0; x < picture.width; ++x)
            row[x] = colours[source[x / webp_scale]];
    }
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &coded.writer;
    coded.ok = WebPEncode(&config, &picture);
    if (!coded.ok)
        coded.error = encoding_error(picture.error_code);
    WebPPictureFree(&picture);
}

// Codes the waiting frames, a share of them on each core, and adds them in their order.
static int code_batch()
{
    std::vector<coded_frame> coded(batch_size);
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < std::min(threads, batch_size); ++t)
        workers.emplace_back([&coded, t, threads] {
            for (size_t i = t; i < coded.size(); i += threads)
                code_frame(batch[i].data(), coded[i]);
        });
    for (std::thread &worker : workers)
        worker.join();
    int ok = 1;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (ok && !coded[i].ok)
            ok = give_up(coded[i].error);
        if (ok) {
            WebPMuxFrameInfo frame = {};
            frame.bitstream.bytes = coded[i].writer.mem;
            frame.bitstream.size = coded[i].writer.size;
            frame.id = WEBP_CHUNK_ANMF;
            frame.duration = static_cast<int>(webp_frame_start_ms(frames_added + 1) - webp_frame_start_ms(frames_added));
            frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
            frame.blend_method = WEBP_MUX_NO_BLEND;
            if (WebPMuxPushFrame(mux, &frame, 1) != WEBP_MUX_OK)
                ok = give_up("out of memory");
            ++frames_added;
        }
        WebPMemoryWriterClear(&coded[i].writer);
    }
    batch_size = 0;
    return ok;
}

int webp_add_frame(const unsigned char *pixels)
{
    // The whole animation is held in memory until it is written, and its frames are counted
    // in an int.
    if (frames_added + static_cast<long long>(batch_size) >= INT_MAX / 2)
        return give_up("too many frames for one WebP");
    std::memcpy(batch[batch_size++].data(), pixels, 320 * 200);
    return batch_size < batch.size() ? 1 : code_batch();
}

int webp_end()
{
    if (batch_size > 0 && !code_batch())
        return 0;
    WebPData data;
    WebPDataInit(&data);
    if (WebPMuxAssemble(mux, &data) != WEBP_MUX_OK)
        return give_up("out of memory");
    for (size_t written = 0; written < data.size;) {
        const ssize_t count = write(file, data.bytes + written, data.size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            WebPDataClear(&data);
            return give_up(std::strerror(error));
        }
        written += static_cast<size_t>(count);
    }
    WebPDataClear(&data);
    const int descriptor = file;
    file = -1;
    release();
    if (close(descriptor) != 0 || !new_file_commit())
        return give_up(std::strerror(errno));
    return 1;
}
