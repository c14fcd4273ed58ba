// image/png_file.h through Windows' imaging component: the same paletted PNG as libpng writes
// on Linux, encoded in memory, given its pixel aspect and then written as a new file.

#include "image/png_file.h"

#include "image/frame_rows.h"
#include "image/image_edits.h"
#include "image/wic.h"

#include <vector>

const char *png_error_text = "";

static int encode(IStream *stream, const unsigned char *pixels, const unsigned char *palette, int scale,
                  bool square_pixels)
{
    IWICImagingFactory *factory = wic_factory();
    if (!factory)
        return 0;
    const int width = 320 * scale;
    const int height = image_rows(scale, square_pixels);
    std::vector<unsigned char> image(static_cast<size_t>(width) * height);
    wic_scale_frame(pixels, scale, height, image);

    IWICBitmapEncoder *encoder = nullptr;
    const char *step = "making the PNG encoder";
    HRESULT result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(result) && (step = "starting the PNG", true))
        result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result))
        result = wic_add_frame(encoder, image, width, height, palette,
                               {"starting the PNG", "setting the palette", "encoding the pixels"}, step);
    if (SUCCEEDED(result))
        result = encoder->Commit();
    wic_release(encoder);
    return SUCCEEDED(result) || wic_failed(step, result);
}

int write_png(const char *path, const unsigned char *pixels, const unsigned char *palette, int scale,
              bool square_pixels)
{
    IStream *stream = wic_memory_stream();
    std::vector<unsigned char> bytes;
    int written = stream && encode(stream, pixels, palette, scale, square_pixels) && wic_stream_bytes(stream, bytes);
    wic_release(stream);
    // 6 pixels a unit across and 5 down, as the 320 x 200 mode shows them on a 4:3 screen.
    if (written && !png_set_pixel_aspect(bytes, square_pixels ? 1 : 6, square_pixels ? 1 : 5)) {
        wic_error_text = "the imaging component wrote no PNG that could be read back";
        written = 0;
    }
    written = written && wic_write_file(path, bytes);
    if (!written)
        png_error_text = wic_error_text;
    return written;
}
