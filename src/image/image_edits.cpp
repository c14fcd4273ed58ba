/*
 * Rewrites encoded images in memory by walking their chunks or blocks, copying what is kept into a
 * second buffer and putting the new metadata in at its place. Pixel data is copied still
 * compressed. The buffer is swapped with the caller's only at the end, so a return of 0 leaves the
 * caller's bytes unchanged.
 */
#include "image/image_edits.h"

#include <cstring>

static void put_big_endian(unsigned char *at, unsigned long value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// The caller must have checked that four bytes remain at `at`.
static unsigned long big_endian_at(const std::vector<unsigned char> &bytes, size_t at)
{
    return static_cast<unsigned long>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

// The CRC of PNG chunks (ISO 3309), bit by bit: one small chunk a file.
static unsigned long png_crc(const unsigned char *bytes, size_t size)
{
    unsigned long crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xffffffffu;
}

int png_set_pixel_aspect(std::vector<unsigned char> &png, unsigned per_unit_x, unsigned per_unit_y)
{
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 8 bytes of signature, then 25 of IHDR: length, type, 13 of data and a CRC.
    if (png.size() < 8 + 25 || std::memcmp(png.data(), signature, 8) != 0 || std::memcmp(&png[12], "IHDR", 4) != 0)
        return 0;
    std::vector<unsigned char> out(png.begin(), png.begin() + 8);
    for (size_t at = 8; at < png.size();) {
        // A chunk has 12 bytes beside its data. Comparing the length with what is left, not adding
        // it to `at` first, avoids overflow.
        if (png.size() - at < 12 || big_endian_at(png, at) > png.size() - at - 12)
            return 0;
        const size_t end = at + 12 + big_endian_at(png, at);
        if (std::memcmp(&png[at + 4], "pHYs", 4) != 0)
            out.insert(out.end(), png.begin() + static_cast<long>(at), png.begin() + static_cast<long>(end));
        // Only the first chunk, IHDR, starts at 8; it has just been copied, so pHYs lands directly
        // after it.
        if (at == 8) {
            unsigned char chunk[21] = {0, 0, 0, 9, 'p', 'H', 'Y', 's'};
            put_big_endian(chunk + 8, per_unit_x);
            put_big_endian(chunk + 12, per_unit_y);
            chunk[16] = 0;  // no unit: an aspect only
            // The CRC covers the type and the 9 data bytes, but not the length.
            put_big_endian(chunk + 17, png_crc(chunk + 4, 13));
            out.insert(out.end(), std::begin(chunk), std::end(chunk));
        }
        at = end;
    }
    png.swap(out);
    return 1;
}

// The end of the data sub-blocks that start at `at`, past their terminator; 0 if they run off.
static size_t end_of_sub_blocks(const std::vector<unsigned char> &gif, size_t at)
{
    // A sub-block is a size byte and that many bytes: in 3, 1, 0, 0, 0 the step is 4, onto the
    // terminator.
    while (at < gif.size() && gif[at] != 0)
        at += gif[at] + 1u;
    return at < gif.size() ? at + 1 : 0;
}

// Bit 7 tells whether a table is there and the low three bits its size: 0xf7 gives 3 * (2 << 7) =
// 768 bytes.
static size_t colour_table_size(unsigned char flags)
{
    return flags & 0x80 ? 3u * (2u << (flags & 7)) : 0;
}

int gif_set_animation(std::vector<unsigned char> &gif, int delay_centiseconds, unsigned char aspect_byte)
{
    static const unsigned char loop_forever[] = {0x21, 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                                 '2', '.', '0', 3, 1, 0, 0, 0};
    if (gif.size() < 14 || std::memcmp(gif.data(), "GIF8", 4) != 0)
        return 0;
    // 6 bytes of signature and 7 of screen descriptor, with its flags in byte 10 and the aspect in
    // byte 12.
    const size_t header = 13 + colour_table_size(gif[10]);
    if (header > gif.size())
        return 0;
    std::vector<unsigned char> out(gif.begin(), gif.begin() + static_cast<long>(header));
    std::memcpy(out.data(), "GIF89a", 6);  // the extensions below are GIF89a's
    out[12] = aspect_byte;
    out.insert(out.end(), std::begin(loop_forever), std::end(loop_forever));
    const unsigned char control[] = {0x21, 0xf9, 4, 1 << 2,  // left in place; no transparent colour
                                     static_cast<unsigned char>(delay_centiseconds & 0xff),
                                     static_cast<unsigned char>(delay_centiseconds >> 8), 0, 0};
    for (size_t at = header;;) {
        if (at >= gif.size())
            return 0;
        // The trailer is the one successful way out of the walk; bytes that end before it give 0.
        if (gif[at] == 0x3b) {
            out.insert(out.end(), gif.begin() + static_cast<long>(at), gif.begin() + static_cast<long>(at) + 1);
            break;
        }
        size_t end;
        if (gif[at] == 0x21 && at + 2 < gif.size()) {
            end = end_of_sub_blocks(gif, at + 2);
            const bool ours = gif[at + 1] == 0xf9 ||
                              (gif[at + 1] == 0xff && end - at >= 14 && std::memcmp(&gif[at + 3], "NETSCAPE2.0", 11) == 0);
            if (end && !ours)
                out.insert(out.end(), gif.begin() + static_cast<long>(at), gif.begin() + static_cast<long>(end));
        } else if (gif[at] == 0x2c && at + 11 < gif.size()) {
            // The descriptor's 10 bytes end with its flags; a local colour table may follow, then
            // one byte of code size before the sub-blocks.
            const size_t data = at + 10 + colour_table_size(gif[at + 9]);
            end = data + 1 < gif.size() ? end_of_sub_blocks(gif, data + 1) : 0;
            if (end) {
                out.insert(out.end(), std::begin(control), std::end(control));
                out.insert(out.end(), gif.begin() + static_cast<long>(at), gif.begin() + static_cast<long>(end));
            }
        } else {
            return 0;
        }
        if (!end)
            return 0;
        at = end;
    }
    gif.swap(out);
    return 1;
}
