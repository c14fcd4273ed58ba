/*
 * Wraps the Windows Imaging Component for image writers: a shared factory, a memory stream to
 * encode into, the scaled frame and its palette, and the final write to disk. A writer scales the
 * frame, adds it with wic_add_frame, commits the encoder, copies the stream's bytes out and hands
 * them to wic_write_file. COM failures are worded by wic_failed and file errors from errno, both
 * in one static buffer that wic_error_text points to, so a later failure replaces the earlier
 * text.
 */
#include "image/wic.h"

#include "image/colour.h"
#include "image/frame_rows.h"
#include "image/new_file.h"

#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

const char *wic_error_text = "";

static char error_text[256];

// For E_FAIL in the step "making the palette" this gives "making the palette failed (0x80004005,
// Unspecified error)"; where the system has no text for the code, the number stands alone.
int wic_failed(const char *step, HRESULT result)
{
    char reason[160] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(result), 0,
                   reason, sizeof reason, nullptr);
    // The system's sentences end with a line end that the caller's message does not want.
    for (size_t end = std::strlen(reason); end > 0 && (reason[end - 1] == '\n' || reason[end - 1] == '\r' ||
                                                      reason[end - 1] == '.' || reason[end - 1] == ' ');)
        reason[--end] = '\0';
    std::snprintf(error_text, sizeof error_text, "%s failed (0x%08lx%s%s)", step, static_cast<unsigned long>(result),
                  reason[0] ? ", " : "", reason);
    wic_error_text = error_text;
    return 0;
}

IWICImagingFactory *wic_factory()
{
    // Kept for the life of the process, so callers must not release it. After a failure it stays
    // null, and the next call tries again.
    static IWICImagingFactory *factory;
    if (factory)
        return factory;
    // A thread that already has COM in another mode keeps it; the factory works in either.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
        wic_failed("starting COM", initialised);
        return nullptr;
    }
    const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IWICImagingFactory, reinterpret_cast<void **>(&factory));
    if (FAILED(made)) {
        factory = nullptr;
        wic_failed("making the imaging component's factory", made);
    }
    return factory;
}

IStream *wic_memory_stream()
{
    IStream *stream = nullptr;
    // TRUE ties the memory to the stream: the last Release frees it, so the bytes have to be
    // copied out before that.
    const HRESULT made = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(made)) {
        wic_failed("making a stream in memory", made);
        return nullptr;
    }
    return stream;
}

int wic_stream_bytes(IStream *stream, std::vector<unsigned char> &bytes)
{
    STATSTG status = {};
    HGLOBAL memory = nullptr;
    HRESULT result = stream->Stat(&status, STATFLAG_NONAME);
    if (SUCCEEDED(result))
        result = GetHGlobalFromStream(stream, &memory);
    if (FAILED(result))
        return wic_failed("reading the encoded image", result);
    // The length comes from the stream because the memory block behind it may be larger than what
    // was written.
    const size_t size = static_cast<size_t>(status.cbSize.QuadPart);
    const unsigned char *start = static_cast<const unsigned char *>(GlobalLock(memory));
    if (!start && size > 0)
        return wic_failed("reading the encoded image", HRESULT_FROM_WIN32(GetLastError()));
    bytes.assign(start, start + size);
    GlobalUnlock(memory);
    return 1;
}

int wic_write_file(const char *path, const std::vector<unsigned char> &bytes)
{
    const int file = new_file_begin(path);
    size_t written = 0;
    if (file >= 0) {
        while (written < bytes.size()) {
            const size_t left = bytes.size() - written;
            // _write takes an unsigned count but returns an int, so a piece is at most 1 GiB: 2.5
            // GiB goes out as 1, 1 and 0.5.
            const int count = _write(file, bytes.data() + written, static_cast<unsigned>(left < (1u << 30) ? left : 1u << 30));
            if (count <= 0)
                break;
            written += static_cast<size_t>(count);
        }
    }
    // Kept before _close below can change errno. It is the reason reported when the bytes did not
    // all go out.
    const int error = errno;
    if (file >= 0 && written == bytes.size() && _close(file) == 0 && new_file_commit())
        return 1;
    // With all bytes written, the condition above has already called _close, and a second call
    // would act on a descriptor no longer ours.
    if (file >= 0 && written != bytes.size())
        _close(file);
    new_file_abandon();
    // If everything was written, the close or the commit failed and errno still tells why, since
    // new_file_abandon preserves it.
    std::snprintf(error_text, sizeof error_text, "%s", std::strerror(written == bytes.size() ? errno : error));
    wic_error_text = error_text;
    return 0;
}

// The caller owns the palette returned and releases it.
IWICPalette *wic_palette(const unsigned char *palette)
{
    IWICImagingFactory *factory = wic_factory();
    IWICPalette *colours = nullptr;
    if (!factory)
        return nullptr;
    HRESULT result = factory->CreatePalette(&colours);
    if (SUCCEEDED(result)) {
        WICColor table[256];
        // Packs alpha, red, green and blue from the top byte down: 8-bit components 0x12, 0x34,
        // 0x56 become 0xff123456, fully opaque.
        for (int i = 0; i < 256; ++i)
            table[i] = 0xff000000u | static_cast<WICColor>(dac_to_8bit(palette[3 * i])) << 16 |
                       static_cast<WICColor>(dac_to_8bit(palette[3 * i + 1])) << 8 | dac_to_8bit(palette[3 * i + 2]);
        result = colours->InitializeCustom(table, 256);
    }
    if (FAILED(result)) {
        wic_release(colours);
        wic_failed("making the palette", result);
    }
    return colours;
}

// `image` must already hold 320 * scale * rows bytes, as nothing here resizes it. At scale 2, x =
// 5 in row y = 1 fills image[645] from source[2].
void wic_scale_frame(const unsigned char *pixels, int scale, int rows, std::vector<unsigned char> &image)
{
    const int width = 320 * scale;
    for (int y = 0; y < rows; ++y) {
        const unsigned char *source = pixels + frame_row(y, rows) * 320;
        for (int x = 0; x < width; ++x)
            image[static_cast<size_t>(y) * width + x] = source[x / scale];
    }
}

HRESULT wic_add_frame(IWICBitmapEncoder *encoder, const std::vector<unsigned char> &image, int width, int height,
                      const unsigned char *palette, const wic_frame_steps &steps, const char *&step)
{
    IWICBitmapFrameEncode *frame = nullptr;
    IPropertyBag2 *options = nullptr;
    WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
    // `step` moves on only while the calls succeed, since the comma expressions run after
    // SUCCEEDED; on failure it still names the step that broke.
    step = steps.adding;
    HRESULT result = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(result))
        result = frame->Initialize(options);
    if (SUCCEEDED(result))
        result = frame->SetSize(width, height);
    if (SUCCEEDED(result) && (step = "choosing 8-bit palette indices", true))
        result = frame->SetPixelFormat(&format);
    // SetPixelFormat may succeed yet put another format it supports into `format`; palette indices
    // written under that one would be misread.
    if (SUCCEEDED(result) && format != GUID_WICPixelFormat8bppIndexed)
        result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // Each frame's own palette, also where the file has one: without it Wine writes no GIF pixels.
    if (SUCCEEDED(result) && (step = steps.palette, true)) {
        IWICPalette *colours = wic_palette(palette);
        result = colours ? frame->SetPalette(colours) : E_FAIL;
        wic_release(colours);
    }
    // One byte a pixel makes the stride equal to the width: 640 x 400 passes 640 and 256000 bytes.
    // WritePixels takes a non-const pointer but only reads.
    if (SUCCEEDED(result) && (step = steps.pixels, true))
        result = frame->WritePixels(height, width, static_cast<UINT>(image.size()), const_cast<BYTE *>(image.data()));
    if (SUCCEEDED(result))
        result = frame->Commit();
    wic_release(options);
    wic_release(frame);
    return result;
}
