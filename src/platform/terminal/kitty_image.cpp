#include "platform/terminal/kitty_image.h"

#include <cstdio>
#include <vector>
#include <zlib.h>

// Image 1, placement 1: sending it again replaces the last frame where it stands, without a
// new placement piling up. q=2: the terminal sends no answers to be read as keystrokes.
const char kitty_delete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

static const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The protocol takes at most 4096 base64 bytes a chunk.
static const size_t chunk_bytes = 3072;

// Base64, the last group padded with '='.
static void append_base64(std::string &out, const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        const unsigned group = static_cast<unsigned>(bytes[i]) << 16 | (left > 1 ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? bytes[i + 2] : 0);
        out += base64_digits[group >> 18 & 63];
        out += base64_digits[group >> 12 & 63];
        out += left > 1 ? base64_digits[group >> 6 & 63] : '=';
        out += left > 2 ? base64_digits[group & 63] : '=';
    }
}

// The frame's 192,000 bytes of RGB sent deflated (o=z, zlib at its fastest): a fifth of the
// bytes, and less for the terminal to decode.
void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out)
{
    static unsigned char pixels[320 * 200 * 3];
    static std::vector<unsigned char> deflated(compressBound(sizeof pixels));
    for (int i = 0; i < 320 * 200; ++i) {
        const unsigned char *colour = rgb + 3 * frame[i];
        pixels[3 * i] = colour[0];
        pixels[3 * i + 1] = colour[1];
        pixels[3 * i + 2] = colour[2];
    }
    uLongf deflated_length = static_cast<uLongf>(deflated.size());
    const bool compressed = compress2(deflated.data(), &deflated_length, pixels, sizeof pixels, 1) == Z_OK;
    const unsigned char *payload = compressed ? deflated.data() : pixels;
    const size_t payload_length = compressed ? static_cast<size_t>(deflated_length) : sizeof pixels;

    char head[128];
    int length = std::snprintf(head, sizeof head, "\x1b[?2026h\x1b[%d;%dH", top + 1, left + 1);
    out.append(head, static_cast<size_t>(length));
    for (size_t first = 0; first < payload_length; first += chunk_bytes) {
        const size_t size = payload_length - first < chunk_bytes ? payload_length - first : chunk_bytes;
        const int more = first + size < payload_length;
        if (first == 0)
            length = std::snprintf(head, sizeof head, "\x1b_Ga=T,f=24,%ss=320,v=200,i=1,p=1,c=%d,r=%d,C=1,q=2,m=%d;",
                                   compressed ? "o=z," : "", area_columns, area_rows, more);
        else
            length = std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more);
        out.append(head, static_cast<size_t>(length));
        append_base64(out, payload + first, size);
        out += "\x1b\\";
    }
    out += "\x1b[?2026l";
}
