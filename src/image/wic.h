#pragma once

// Windows' imaging component, for the PNG and GIF writers of the Windows builds: the image is
// encoded into memory and then written as a new file (image/new_file.h), whole or not at all.

#include <windows.h>

#include <wincodec.h>

#include <vector>

// The component's factory, made on first use; null with the reason in wic_error_text.
IWICImagingFactory *wic_factory();

// A stream in memory for an encoder to write to; null with the reason in wic_error_text.
IStream *wic_memory_stream();

// What the encoder put into `stream`. Returns 1, or 0 with the reason in wic_error_text.
int wic_stream_bytes(IStream *stream, std::vector<unsigned char> &bytes);

// Writes `bytes` to `path` as a new file. Returns 1, or 0 with the reason in wic_error_text.
int wic_write_file(const char *path, const std::vector<unsigned char> &bytes);

// The 256 colours, 6 bits a component, as the component's palette; null on failure.
IWICPalette *wic_palette(const unsigned char *palette);

// The 320 x 200 frame `pixels` widened `scale` times and made `rows` tall (image/frame_rows.h),
// into `image`, which has the size of the result.
void wic_scale_frame(const unsigned char *pixels, int scale, int rows, std::vector<unsigned char> &image);

// What the steps of wic_add_frame are called where they fail.
struct wic_frame_steps {
    const char *adding;   // making and sizing the frame
    const char *palette;  // giving it its palette
    const char *pixels;   // encoding and committing it
};

// Adds `image`, `width` x `height` palette indices of the 256 colours of `palette`, to
// `encoder` as one frame of 8-bit indices. Returns the outcome, with `step` naming the step
// that failed.
HRESULT wic_add_frame(IWICBitmapEncoder *encoder, const std::vector<unsigned char> &image, int width, int height,
                      const unsigned char *palette, const wic_frame_steps &steps, const char *&step);

// A failed call's reason from its HRESULT, kept in wic_error_text; returns 0 for the caller to pass on.
int wic_failed(const char *step, HRESULT result);

extern const char *wic_error_text;

template <typename T>
void wic_release(T *&object)
{
    if (object)
        object->Release();
    object = nullptr;
}
