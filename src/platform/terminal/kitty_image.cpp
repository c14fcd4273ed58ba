#include "platform/terminal/kitty_image.h"
#include "platform/terminal/kitty_payload.h"
#include "platform/terminal/kitty_shared_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include <zlib.h>

char kitty_delete[kitty_delete_capacity];

static const int frame_pixels = 320 * 200;
static const size_t frame_rgb_bytes = 3 * frame_pixels;

// The shared-memory way: image 1, placement 1, replaced by each frame where it stands. A frame
// the terminal has not read within this long is taken as lost, and removed.
static const int shared_image = 1;
static const int take_timeout_ms = 250;
static bool through_memory;
static const char *question_object;

// The held way: images 1 .. kitty_images_held_most, each a frame seen before (its pixels and
// palette compared in full where the hash matches), the one least lately shown given up for a
// new one once all are in use. Placement 1 of one of them is on the screen.
struct held_image {
    bool used = false;
    std::uint64_t hash = 0;
    long last_shown = 0;
    std::vector<unsigned char> pixels;  // the frame's palette indices
};
static held_image held[kitty_images_held_most];
static unsigned char held_palette[256 * 3];
static long frames_shown;
static int placed_image;  // the image of placement 1 on the screen; 0 for none

// The held way has no sign of the terminal taking a frame (a placement is a few bytes, which it
// reads at once however far behind its screen is): there, at most one frame a period of this
// rate (0: none) goes, on a schedule of its own, the frames between drawn and not sent.
static long long sending_period;
static long long next_sending;

static void append_format(std::string &out, const char *format, int a, int b = 0, int c = 0, int d = 0)
{
    char text[160];
    const int length = std::snprintf(text, sizeof text, format, a, b, c, d);
    out.append(text, static_cast<size_t>(length));
}

static void fill_delete()
{
    std::string text;
    for (int id = 1; id <= kitty_images_held_most; ++id)
        append_format(text, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", id);
    std::memcpy(kitty_delete, text.c_str(), text.size() + 1);
}

void kitty_start(bool shared_memory, double frames_per_second_most)
{
    through_memory = shared_memory;
    sending_period = frames_per_second_most > 0 ? static_cast<long long>(1e9 / frames_per_second_most) : 0;
    next_sending = 0;
    fill_delete();
    std::string ignored;
    kitty_forget(ignored);
}

void kitty_forget(std::string &out)
{
    for (int i = 0; i < kitty_images_held_most; ++i)
        if (held[i].used) {
            append_format(out, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", i + 1);
            held[i].used = false;
        }
    placed_image = 0;
}

static std::uint64_t frame_hash(const unsigned char *frame)
{
    std::uint64_t hash = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < frame_pixels; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, frame + i, 8);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 29;
    }
    return hash;
}

static void expand(const unsigned char *frame, const unsigned char *rgb, unsigned char *pixels)
{
    for (int i = 0; i < frame_pixels; ++i)
        std::memcpy(pixels + 3 * i, rgb + 3 * frame[i], 3);
}

// The image sent and kept, not shown: zlib-compressed, in the protocol's chunks.
static void upload(const unsigned char *frame, const unsigned char *rgb, int id, std::string &out)
{
    static unsigned char pixels[frame_rgb_bytes];
    static std::vector<unsigned char> packed(compressBound(frame_rgb_bytes));
    expand(frame, rgb, pixels);
    uLongf packed_length = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &packed_length, pixels, frame_rgb_bytes, 1);  // level 1: as small, at a fraction of the time
    char keys[64];
    std::snprintf(keys, sizeof keys, "a=t,f=24,o=z,s=320,v=200,i=%d,q=2", id);
    append_kitty_chunks(out, keys, packed.data(), packed_length);
}

// The held image of this frame, uploaded now if it is not held yet.
static int held_image_for(const unsigned char *frame, const unsigned char *rgb, std::string &out)
{
    if (std::memcmp(rgb, held_palette, sizeof held_palette) != 0) {
        kitty_forget(out);
        std::memcpy(held_palette, rgb, sizeof held_palette);
    }
    const std::uint64_t hash = frame_hash(frame);
    int slot = -1;
    for (int i = 0; i < kitty_images_held_most && slot < 0; ++i)
        if (held[i].used && held[i].hash == hash && std::memcmp(held[i].pixels.data(), frame, frame_pixels) == 0)
            slot = i;
    if (slot < 0) {
        slot = 0;  // a number unused, else the one least lately shown: uploading under it replaces it
        for (int i = 0; i < kitty_images_held_most && held[slot].used; ++i)
            if (!held[i].used || held[i].last_shown < held[slot].last_shown)
                slot = i;
        held[slot].used = true;
        held[slot].hash = hash;
        held[slot].pixels.assign(frame, frame + frame_pixels);
        upload(frame, rgb, slot + 1, out);
    }
    held[slot].last_shown = ++frames_shown;
    return slot + 1;
}

static void frame_through_memory(const unsigned char *frame, const unsigned char *rgb, int area_columns,
                                 int area_rows, std::string &out)
{
    static unsigned char pixels[frame_rgb_bytes];
    expand(frame, rgb, pixels);
    const char *name = kitty_object_make(pixels, frame_rgb_bytes);
    if (!name) {
        through_memory = false;  // no room, or no shared memory after all: the frames go held
        return;
    }
    append_format(out, "\x1b_Ga=T,t=s,f=24,s=320,v=200,S=%d,i=%d,p=1,c=%d,r=%d,C=1,q=2;", static_cast<int>(frame_rgb_bytes),
                  shared_image, area_columns, area_rows);
    append_base64(out, reinterpret_cast<const unsigned char *>(name), std::strlen(name));
    out += "\x1b\\";
}

// Whether the held way sends this frame: one within half a period of when the next is due does
// (so a schedule at that rate, a little early or late, loses none); after a stall the schedule
// starts again from now.
static bool time_to_send()
{
    if (sending_period == 0)
        return true;
    timespec clock;
    clock_gettime(CLOCK_MONOTONIC, &clock);
    const long long now = clock.tv_sec * 1000000000LL + clock.tv_nsec;
    if (now < next_sending - sending_period / 2)
        return false;
    next_sending = now - next_sending > sending_period ? now + sending_period : next_sending + sending_period;
    return true;
}

void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out)
{
    if (!kitty_delete[0])
        fill_delete();
    if (!through_memory && !time_to_send())
        return;
    if (through_memory)
        kitty_objects_wait(take_timeout_ms);  // never a frame more than the terminal has taken
    append_format(out, "\x1b[?2026h\x1b[%d;%dH", top + 1, left + 1);
    const size_t head = out.size();
    if (through_memory)
        frame_through_memory(frame, rgb, area_columns, area_rows, out);
    if (out.size() == head) {
        const int id = held_image_for(frame, rgb, out);
        append_format(out, "\x1b_Ga=p,i=%d,p=1,c=%d,r=%d,C=1,q=2\x1b\\", id, area_columns, area_rows);
        if (placed_image != 0 && placed_image != id)
            append_format(out, "\x1b_Ga=d,d=i,i=%d,p=1,q=2\x1b\\", placed_image);  // its data stays
        placed_image = id;
    }
    out += "\x1b[?2026l";
}

std::string kitty_memory_question()
{
    static const unsigned char one_pixel[3] = {0, 0, 0};
    question_object = kitty_object_make(one_pixel, sizeof one_pixel);
    if (!question_object)
        return "";
    std::string out = "\x1b_Gi=32,s=1,v=1,a=q,t=s,f=24;";
    append_base64(out, reinterpret_cast<const unsigned char *>(question_object), std::strlen(question_object));
    return out + "\x1b\\";
}

void kitty_memory_question_done()
{
    if (question_object)
        kitty_objects_remove();  // the terminal removes what it reads; the rest goes now
    question_object = nullptr;
}

void kitty_give_back()
{
    kitty_objects_remove();
}
