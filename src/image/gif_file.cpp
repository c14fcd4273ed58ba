/*
 * Streams an animated GIF through giflib into the descriptor that new_file_begin returns.
 * gif_begin writes the header, palette and loop extension, gif_add_frame appends one enlarged
 * frame a call, and gif_end closes the stream and commits the file. The settings are static, so
 * one GIF is in progress at a time and the calls must come in that order. An error closes the
 * stream and abandons the file, after which only a new gif_begin can follow.
 */
#include "image/gif_file.h"

#include "image/colour.h"
#include "image/frame_rows.h"
#include "image/new_file.h"

#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

const char *gif_error_text = "";

static GifFileType *gif;
static int gif_scale;
static int gif_rows;
static int gif_delay;
static std::vector<GifPixelType> gif_row;

// A GIF that fails is not left behind, not even in part.
static int give_up(const char *why)
{
    gif_error_text = why;
    if (gif) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
        gif = nullptr;
    }
    new_file_abandon();
    return 0;
}

// errno can be believed here because the callers clear it before they write. The code is taken by
// value, since give_up closes the GIF it was read from.
static int fail(int error)
{
    // giflib says only that a write failed; the system's reason is more use.
    if ((error == E_GIF_ERR_WRITE_FAILED || error == E_GIF_ERR_DISK_IS_FULL) && errno != 0)
        return give_up(std::strerror(errno));
    return give_up(GifErrorString(error));
}

static int put_loop_forever()
{
    static const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1 with a 16-bit count of 0, which means repeat without end.
    static const GifByteType repeat_always[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof application, application) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof repeat_always, repeat_always) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
        return fail(gif->Error);
    return 1;
}

int gif_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels,
              int delay_centiseconds)
{
    // Opened here rather than by giflib, for the usual permissions and the system's reason.
    const int file = new_file_begin(path);
    if (file < 0)
        return give_up(std::strerror(errno));
    int error = 0;
    gif = EGifOpenFileHandle(file, &error);
    if (!gif) {
        // No GIF owns the descriptor yet; from here on EGifCloseFile closes it.
        close(file);
        return fail(error);
    }
    gif_scale = scale;
    gif_rows = image_rows(scale, square_pixels);
    gif_delay = delay_centiseconds;
    gif_row.assign(320 * scale, 0);

    GifColorType colours[256];
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = dac_to_8bit(palette[3 * i]);
        colours[i].Green = dac_to_8bit(palette[3 * i + 1]);
        colours[i].Blue = dac_to_8bit(palette[3 * i + 2]);
    }
    ColorMapObject *map = GifMakeMapObject(256, colours);
    EGifSetGifVersion(gif, true);
    // (38 + 15) / 64: pixels about 5/6 as wide as tall, as on a 4:3 monitor in this mode;
    // (49 + 15) / 64 = 1 for square ones.
    gif->AspectByte = square_pixels ? 49 : 38;
    errno = 0;
    const int ok = EGifPutScreenDesc(gif, 320 * scale, gif_rows, 8, 0, map) != GIF_ERROR;
    // giflib keeps its own copy of the map, so this one is freed whether or not the write
    // succeeded.
    GifFreeMapObject(map);
    if (!ok)
        return fail(gif->Error);
    return put_loop_forever();
}

int gif_add_frame(const unsigned char *pixels)
{
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = gif_delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    errno = 0;
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, 320 * gif_scale, gif_rows, false, nullptr) == GIF_ERROR)
        return fail(gif->Error);
    for (int y = 0; y < gif_rows; ++y) {
        // At scale 2 with square pixels there are 480 rows: rows 0 and 1 show frame row 0, and
        // rows 2 to 4 show row 1, as 9 * 200 / 960 = 1.
        const unsigned char *source = pixels + frame_row(y, gif_rows) * 320;
        for (int x = 0; x < 320 * gif_scale; ++x)
            gif_row[x] = source[x / gif_scale];
        if (EGifPutLine(gif, gif_row.data(), 320 * gif_scale) == GIF_ERROR)
            return fail(gif->Error);
    }
    return 1;
}

int gif_end()
{
    int error = 0;
    errno = 0;
    // Closing writes the trailer and flushes what is buffered, so it must succeed before the file
    // gets its name.
    const int closed = EGifCloseFile(gif, &error);
    // Cleared before the result is tested, or give_up would close the GIF a second time.
    gif = nullptr;
    if (closed == GIF_ERROR)
        return fail(error);
    if (!new_file_commit())
        return give_up(std::strerror(errno));
    return 1;
}
