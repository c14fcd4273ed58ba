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
    for (int y = 0; y < height; ++y) {
        const unsigned char *source = pixels + frame_row(y, height) * 320;
        for (int x = 0; x < width; ++x)
            image[static_cast<size_t>(y) * width + x] = source[x / scale];
    }

    IWICBitmapEncoder *encoder = nullptr;
    IWICBitmapFrameEncode *frame = nullptr;
    IPropertyBag2 *options = nullptr;
    IWICPalette *colours = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    const char *step = "making the PNG encoder";
    HRESULT result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(result) && (step = "starting the PNG", true))
        result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result))
        result = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(result))
        result = frame->Initialize(options);
    if (SUCCEEDED(result))
        result = frame->SetSize(width, height);
    if (SUCCEEDED(result) && (step = "choosing 8-bit palette indices", true))
        result = frame->SetPixelFormat(&format);
    if (SUCCEEDED(result) && format != GUID_WICPixelFormat8bppIndexed)
        result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(result) && (step = "setting the palette", true)) {
        colours = wic_palette(palette);
        result = colours ? frame->SetPalette(colours) : E_FAIL;
    }
    if (SUCCEEDED(result) && (step = "encoding the pixels", true))
        result = frame->WritePixels(height, width, static_cast<UINT>(image.size()), image.data());
    if (SUCCEEDED(result))
        result = frame->Commit();
    if (SUCCEEDED(result))
        result = encoder->Commit();
    wic_release(colours);
    wic_release(options);
    wic_release(frame);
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
