#include "platform/terminal/kitty_image.h"

#include <cstdio>

// Image 1, placement 1: sending it again replaces the last frame where it stands, without a
// new placement piling up. q=2: the terminal sends no answers to be read as keystrokes.
const char kitty_delete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

static const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The protocol takes at most 4096 base64 bytes a chunk: 1000 pixels make 4000, and 64 chunks
// make the frame.
static const int chunk_pixels = 1000;

static void append_base64(std::string &out, const unsigned char *bytes, int length)
{
    for (int i = 0; i < length; i += 3) {
        const unsigned group = static_cast<unsigned>(bytes[i]) << 16 | static_cast<unsigned>(bytes[i + 1]) << 8 | bytes[i + 2];
        out += base64_digits[group >> 18 & 63];
        out += base64_digits[group >> 12 & 63];
        out += base64_digits[group >> 6 & 63];
        out += base64_digits[group & 63];
    }
}

void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out)
{
    char head[128];
    int length = std::snprintf(head, sizeof head, "\x1b[?2026h\x1b[%d;%dH", top + 1, left + 1);
    out.append(head, static_cast<size_t>(length));
    unsigned char pixels[chunk_pixels * 3];
    for (int first = 0; first < 320 * 200; first += chunk_pixels) {
        for (int i = 0; i < chunk_pixels; ++i) {
            const unsigned char *colour = rgb + 3 * frame[first + i];
            pixels[3 * i] = colour[0];
            pixels[3 * i + 1] = colour[1];
            pixels[3 * i + 2] = colour[2];
        }
        const int more = first + chunk_pixels < 320 * 200;
        if (first == 0)
            length = std::snprintf(head, sizeof head, "\x1b_Ga=T,f=24,s=320,v=200,i=1,p=1,c=%d,r=%d,C=1,q=2,m=%d;",
                                   area_columns, area_rows, more);
        else
            length = std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more);
        out.append(head, static_cast<size_t>(length));
        append_base64(out, pixels, chunk_pixels * 3);
        out += "\x1b\\";
    }
    out += "\x1b[?2026l";
}
