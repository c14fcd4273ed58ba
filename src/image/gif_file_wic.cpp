// image/gif_file.h through Windows' imaging component: the whole animation is encoded in
// memory, made to loop with its delays, and written as a new file by gif_end.

#include "image/gif_file.h"

#include "image/frame_rows.h"
#include "image/image_edits.h"
#include "image/wic.h"

#include <string>
#include <vector>

const char *gif_error_text = "";

static IStream *stream;
static IWICBitmapEncoder *encoder;
static int gif_scale;
static int gif_rows;
static int gif_delay;
static unsigned char gif_aspect;
// Borrowed, not copied: the caller's palette must last until the final gif_add_frame.
static const unsigned char *frame_palette;
static std::vector<unsigned char> gif_image;
static std::string gif_path;  // written only by gif_end

static void release_all()
{
    wic_release(encoder);
    wic_release(stream);
}

// Takes the message first, then drops the encoder and stream. The 0 it returns lets callers write
// SUCCEEDED(result) || fail(step, result).
static int fail(const char *step, HRESULT result)
{
    wic_failed(step, result);
    gif_error_text = wic_error_text;
    release_all();
    return 0;
}

int gif_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels,
              int delay_centiseconds)
{
    // Copied, since the path is not used until gif_end.
    gif_path = path;
    IWICImagingFactory *factory = wic_factory();
    stream = factory ? wic_memory_stream() : nullptr;
    if (!stream) {
        gif_error_text = wic_error_text;
        return 0;
    }
    gif_scale = scale;
    frame_palette = palette;
    gif_rows = image_rows(scale, square_pixels);
    gif_delay = delay_centiseconds;
    gif_aspect = square_pixels ? 49 : 38;  // (38 + 15) / 64: pixels about 5/6 as wide as tall
    // One byte a pixel: at scale 2 without square pixels, 640 * 400 = 256000 bytes.
    gif_image.assign(static_cast<size_t>(320) * scale * gif_rows, 0);

    const char *step = "making the GIF encoder";
    HRESULT result = factory->CreateEncoder(GUID_ContainerFormatGif, nullptr, &encoder);
    // The comma sets step only once the call before has succeeded, so a failure is reported under
    // the step that caused it.
    if (SUCCEEDED(result) && (step = "starting the GIF", true))
        result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result) && (step = "setting the palette", true)) {
        IWICPalette *colours = wic_palette(palette);
        result = colours ? encoder->SetPalette(colours) : E_FAIL;
        wic_release(colours);
    }
    return SUCCEEDED(result) || fail(step, result);
}

// Enlarges the frame into the shared gif_image and encodes it with the palette kept by gif_begin.
// A failure releases the encoder, so the animation cannot be continued.
int gif_add_frame(const unsigned char *pixels)
{
    const int width = 320 * gif_scale;
    wic_scale_frame(pixels, gif_scale, gif_rows, gif_image);
    const char *step;
    const HRESULT result = wic_add_frame(encoder, gif_image, width, gif_rows, frame_palette,
                                         {"adding a GIF frame", "setting the frame's palette", "encoding a GIF frame"}, step);
    return SUCCEEDED(result) || fail(step, result);
}

// Commits the encoder and copies the stream's bytes out before releasing both. The loop, delay and
// aspect are edited into that copy, and only then is anything written to gif_path.
int gif_end()
{
    const HRESULT result = encoder->Commit();
    if (FAILED(result))
        return fail("finishing the GIF", result);
    std::vector<unsigned char> bytes;
    int written = wic_stream_bytes(stream, bytes);
    release_all();
    if (written && !gif_set_animation(bytes, gif_delay, gif_aspect)) {
        wic_error_text = "the imaging component wrote no GIF that could be read back";
        written = 0;
    }
    // Skipped after an earlier failure, whose text in wic_error_text is then the one reported.
    written = written && wic_write_file(gif_path.c_str(), bytes);
    if (!written)
        gif_error_text = wic_error_text;
    return written;
}
