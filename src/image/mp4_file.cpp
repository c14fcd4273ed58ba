#include "image/mp4_file.h"

#include "image/colour.h"
#include "image/frame_rows.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

// The reason of the last failure: a text of the program's, strerror's or FFmpeg's (in av_text).
static const char *error_text = "";
static char av_text[AV_ERROR_MAX_STRING_SIZE];
static AVCodecContext *codec;
static AVFormatContext *container;
static AVStream *stream;
static AVFrame *frame;
static AVPacket *packet;
static int file = -1;
static int write_error;  // errno of the write that failed, for its reason
static int mp4_scale, mp4_rows;
static long long frames_added;
static unsigned char red[256], green[256], blue[256];
static bool yuv;                             // H.264 4:2:0 rather than planar RGB
static unsigned char luma[256], blue_difference[256], red_difference[256];

// BT.709 in the limited range that H.264 players expect, rounded to nearest.
static void set_yuv(int i)
{
    const double r = red[i], g = green[i], b = blue[i];
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    luma[i] = static_cast<unsigned char>(16 + 219 * y / 255 + 0.5);
    blue_difference[i] = static_cast<unsigned char>(128 + 224 * (b - y) / (1.8556 * 255) + 0.5);
    red_difference[i] = static_cast<unsigned char>(128 + 224 * (r - y) / (1.5748 * 255) + 0.5);
}

static void release()
{
    if (container) {
        if (container->pb) {
            av_freep(&container->pb->buffer);
            avio_context_free(&container->pb);
        }
        avformat_free_context(container);
    }
    container = nullptr;
    stream = nullptr;
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
    file = -1;
}

static int give_up(const char *why)
{
    error_text = why;
    release();
    return 0;
}

// A write's own reason (a full disk, a closed pipe) rather than FFmpeg's "I/O error".
static int failed(int error)
{
    if (write_error)
        return give_up(std::strerror(write_error));
    av_strerror(error, av_text, sizeof av_text);
    return give_up(av_text);
}

static int write_bytes(void *, uint8_t *bytes, int size)
{
    for (int written = 0; written < size;) {
        const ssize_t count = write(file, bytes + written, static_cast<size_t>(size - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            write_error = errno;
            return AVERROR(errno);
        }
        written += static_cast<int>(count);
    }
    return size;
}

static int64_t seek_to(void *, int64_t offset, int whence)
{
    if (whence == AVSEEK_SIZE)
        return -1;  // not needed to write
    const off_t at = lseek(file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Every packet the encoder has ready, into the file, in the stream's time base.
static int drain()
{
    for (;;) {
        const int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return 1;
        if (received < 0)
            return failed(received);
        // Each frame one refresh, the last one too: the MP4 gives every sample its duration.
        if (packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = av_interleaved_write_frame(container, packet);
        if (written < 0)
            return failed(written);
    }
}

static int begin(int descriptor, bool streamed, const unsigned char *palette, int scale, bool square_pixels,
                 bool h264)
{
    yuv = h264;
    file = descriptor;
    write_error = 0;
    mp4_scale = scale;
    mp4_rows = image_rows(scale, square_pixels);
    frames_added = 0;
    for (int i = 0; i < 256; ++i) {
        red[i] = dac_to_8bit(palette[3 * i]);
        green[i] = dac_to_8bit(palette[3 * i + 1]);
        blue[i] = dac_to_8bit(palette[3 * i + 2]);
        set_yuv(i);
    }
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec *encoder = avcodec_find_encoder_by_name(h264 ? "libx264" : "libvpx-vp9");
    if (!encoder)
        return give_up(h264 ? "this FFmpeg has no H.264 encoder (libx264)" : "this FFmpeg has no VP9 encoder (libvpx-vp9)");
    codec = avcodec_alloc_context3(encoder);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!codec || !frame || !packet)
        return give_up("out of memory");
    codec->width = 320 * scale;
    codec->height = mp4_rows;
    codec->pix_fmt = h264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_GBRP;
    // One tick a refresh: every frame lasts exactly 1796/125875 s, and none drifts.
    codec->time_base = AVRational{1796, 125875};
    codec->framerate = AVRational{125875, 1796};
    codec->sample_aspect_ratio = square_pixels ? AVRational{1, 1} : AVRational{5, 6};
    codec->colorspace = h264 ? AVCOL_SPC_BT709 : AVCOL_SPC_RGB;
    codec->color_range = h264 ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_IEC61966_2_1;
    codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (h264) {
        // The High profile that phones and sites take; quality 10, measured at scale 2 on the
        // loop: components off by 1.5/255 on average, 1.3 MB.
        av_opt_set(codec->priv_data, "profile", "high", 0);
        av_opt_set(codec->priv_data, "crf", "10", 0);
    } else {
        av_opt_set_int(codec->priv_data, "lossless", 1, 0);
        av_opt_set_int(codec->priv_data, "row-mt", 1, 0);
        // Measured on the 80-frame loop: 5.9 MB in 3.7 s; cpu-used 5 (libvpx's fastest "good")
        // makes 7.2 MB in 2.2 s, the realtime deadline 8.2 MB in 1 s, cpu-used 0 5.8 MB in 8 s.
        av_opt_set(codec->priv_data, "deadline", "good", 0);
        av_opt_set_int(codec->priv_data, "cpu-used", 1, 0);
    }
    if (avformat_alloc_output_context2(&container, nullptr, "mp4", nullptr) < 0 || !container)
        return give_up("this FFmpeg has no MP4 muxer");
    if (container->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int opened = avcodec_open2(codec, encoder, nullptr);
    if (opened < 0)
        return failed(opened);
    stream = avformat_new_stream(container, nullptr);
    if (!stream)
        return give_up("out of memory");
    stream->time_base = codec->time_base;
    stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0)
        return give_up("out of memory");

    const int buffer_size = 1 << 16;
    unsigned char *buffer = static_cast<unsigned char *>(av_malloc(buffer_size));
    container->pb = buffer ? avio_alloc_context(buffer, buffer_size, 1, nullptr, nullptr, write_bytes,
                                                streamed ? nullptr : seek_to)
                           : nullptr;
    if (!container->pb) {
        av_free(buffer);
        return give_up("out of memory");
    }
    container->pb->seekable = streamed ? 0 : AVIO_SEEKABLE_NORMAL;
    AVDictionary *options = nullptr;
    // A pipe cannot be gone back over to write the index at the front: fragments, each with
    // its own, then.
    if (streamed)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    opened = avformat_write_header(container, &options);
    av_dict_free(&options);
    if (opened < 0)
        return failed(opened);

    frame->format = codec->pix_fmt;
    frame->width = codec->width;
    frame->height = codec->height;
    if (av_frame_get_buffer(frame, 0) < 0)
        return give_up("out of memory");
    return 1;
}

static int add_frame(const unsigned char *pixels)
{
    if (av_frame_make_writable(frame) < 0)
        return give_up("out of memory");
    if (yuv) {
        // One colour sample for each 2 x 2 block, which the even scale keeps inside one pixel.
        for (int y = 0; y < mp4_rows; ++y) {
            const unsigned char *source = pixels + frame_row(y, mp4_rows) * 320;
            unsigned char *luma_row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x)
                luma_row[x] = luma[source[x / mp4_scale]];
            if (y % 2)
                continue;
            unsigned char *u = frame->data[1] + y / 2 * frame->linesize[1];
            unsigned char *v = frame->data[2] + y / 2 * frame->linesize[2];
            for (int x = 0; x < frame->width / 2; ++x) {
                const unsigned char index = source[2 * x / mp4_scale];
                u[x] = blue_difference[index];
                v[x] = red_difference[index];
            }
        }
    }
    // Planar RGB as FFmpeg orders it: green, blue, red.
    for (int y = 0; !yuv && y < mp4_rows; ++y) {
        const unsigned char *source = pixels + frame_row(y, mp4_rows) * 320;
        unsigned char *g = frame->data[0] + y * frame->linesize[0];
        unsigned char *b = frame->data[1] + y * frame->linesize[1];
        unsigned char *r = frame->data[2] + y * frame->linesize[2];
        for (int x = 0; x < frame->width; ++x) {
            const unsigned char index = source[x / mp4_scale];
            g[x] = green[index];
            b[x] = blue[index];
            r[x] = red[index];
        }
    }
    frame->pts = frames_added++;
    const int sent = avcodec_send_frame(codec, frame);
    if (sent < 0)
        return failed(sent);
    return drain();
}

static int end()
{
    const int sent = avcodec_send_frame(codec, nullptr);
    if (sent < 0)
        return failed(sent);
    if (!drain())
        return 0;
    const int ended = av_write_trailer(container);
    if (ended < 0)
        return failed(ended);
    avio_flush(container->pb);
    if (container->pb->error < 0)
        return failed(container->pb->error);
    release();
    return 1;
}

static const char *text()
{
    return error_text;
}

extern "C" const mp4_writer *morvale_mp4_writer()
{
    static const mp4_writer writer = {begin, add_frame, end, text};
    return &writer;
}
