#include "platform/platform.h"

#include <cstdio>

// Placeholder until the SDL2 window host lands.
static unsigned char frame_buffer[320 * 200];

void configure_host(int, char **) {}

int set_video_mode(int mode)
{
    if (mode == 0x13) {
        std::fputs("morvale: no window host yet\n", stderr);
        return 0;
    }
    return 1;
}

void load_palette(const unsigned char *) {}
unsigned char *video_memory() { return frame_buffer; }
void show_frame() {}
int key_waiting() { return 1; }
void read_key() {}
