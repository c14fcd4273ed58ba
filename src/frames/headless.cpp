/*
 * Answers the platform calls from memory: one fixed buffer takes each drawing, show_frame counts
 * it, and key_waiting turns true once the count reaches frames_wanted.
 */
#include "frames/headless.h"

#include "platform/platform.h"

static long frames_wanted = 1;
static void (*frame_shown)(long frame, const unsigned char *pixels);

static unsigned char frame_buffer[320 * 200];
static long frames_shown;

void configure_host(int, char **) {}

int set_video_mode(int mode)
{
    if (mode == 0x13)
        frames_shown = 0;
    return 1;
}

void load_palette(const unsigned char *) {}

unsigned char *video_memory()
{
    return frame_buffer;
}

void show_frame()
{
    // The index is passed before it advances, so three frames arrive as 0, 1, 2.
    if (frame_shown)
        frame_shown(frames_shown, frame_buffer);
    ++frames_shown;
}

int key_waiting()
{
    return frames_shown >= frames_wanted;
}

void read_key() {}

void headless_frames(long frames, void (*shown)(long frame, const unsigned char *pixels))
{
    frames_wanted = frames;
    frame_shown = shown;
}
