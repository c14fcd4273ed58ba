#include "platform/terminal/kitty_image.h"

#include <cstdint>
#include <cstdio>
#include <vector>
#include <zlib.h>

// q=2 everywhere: the terminal sends no answers to be read as keystrokes.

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

// Each distinct frame is sent once, deflated (o=z, zlib at its fastest: a fifth of the bytes),
// as an image the terminal keeps; a frame seen before is only placed again (the loop's frames
// recur every 80). The terminal holds at most most_kitty_images of them: the oldest goes first.
static const int first_image_id = 100;
struct kept_image {
    std::uint64_t key;
    int id;
};
static kept_image kept[most_kitty_images];
static int kept_count, oldest;
static int placed_id;  // the image placed now, 0 for none or not known

static std::uint64_t key_of(const unsigned char *bytes, size_t length)
{
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

static void send_image(const unsigned char *pixels, size_t pixel_bytes, int id, std::string &out)
{
    static std::vector<unsigned char> deflated(compressBound(320 * 200 * 3));
    uLongf deflated_length = static_cast<uLongf>(deflated.size());
    const bool compressed = compress2(deflated.data(), &deflated_length, pixels, pixel_bytes, 1) == Z_OK;
    const unsigned char *payload = compressed ? deflated.data() : pixels;
    const size_t payload_length = compressed ? static_cast<size_t>(deflated_length) : pixel_bytes;
    char head[128];
    for (size_t first = 0; first < payload_length; first += chunk_bytes) {
        const size_t size = payload_length - first < chunk_bytes ? payload_length - first : chunk_bytes;
        const int more = first + size < payload_length;
        int length;
        if (first == 0)
            length = std::snprintf(head, sizeof head, "\x1b_Ga=t,f=24,%ss=320,v=200,i=%d,q=2,m=%d;", compressed ? "o=z," : "",
                                   id, more);
        else
            length = std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more);
        out.append(head, static_cast<size_t>(length));
        append_base64(out, payload + first, size);
        out += "\x1b\\";
    }
}

void kitty_forget()
{
    placed_id = 0;
    kept_count = oldest = 0;  // sent again as they come, each replacing its id's image
}

void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out)
{
    static unsigned char pixels[320 * 200 * 3];
    for (int i = 0; i < 320 * 200; ++i) {
        const unsigned char *colour = rgb + 3 * frame[i];
        pixels[3 * i] = colour[0];
        pixels[3 * i + 1] = colour[1];
        pixels[3 * i + 2] = colour[2];
    }
    const std::uint64_t key = key_of(pixels, sizeof pixels);
    char head[160];
    int length = std::snprintf(head, sizeof head, "\x1b[?2026h\x1b[%d;%dH", top + 1, left + 1);
    out.append(head, static_cast<size_t>(length));
    int id = 0;
    for (int i = 0; i < kept_count && id == 0; ++i)
        if (kept[i].key == key)
            id = kept[i].id;
    if (id == 0) {
        int slot = kept_count;
        if (kept_count < most_kitty_images) {
            ++kept_count;
            kept[slot].id = first_image_id + slot;
        } else {
            slot = oldest;
            oldest = (oldest + 1) % most_kitty_images;
            length = std::snprintf(head, sizeof head, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", kept[slot].id);  // and its placement
            out.append(head, static_cast<size_t>(length));
            if (placed_id == kept[slot].id)
                placed_id = 0;
        }
        kept[slot].key = key;
        id = kept[slot].id;
        send_image(pixels, sizeof pixels, id, out);
    }
    length = std::snprintf(head, sizeof head, "\x1b_Ga=p,i=%d,p=1,c=%d,r=%d,C=1,q=2\x1b\\", id, area_columns, area_rows);
    out.append(head, static_cast<size_t>(length));
    if (placed_id != 0 && placed_id != id) {
        length = std::snprintf(head, sizeof head, "\x1b_Ga=d,d=i,i=%d,q=2\x1b\\", placed_id);  // its data kept
        out.append(head, static_cast<size_t>(length));
    }
    placed_id = id;
    out += "\x1b[?2026l";
}

std::string kitty_delete_all()
{
    std::string out;
    char command[64];
    for (int i = 0; i < most_kitty_images; ++i)
        out.append(command, static_cast<size_t>(std::snprintf(command, sizeof command, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\",
                                                              first_image_id + i)));
    return out;
}
