#include "platform/hosts.h"

// Placeholder until the SDL2 window host lands.
static unsigned char frame_buffer[320 * 200];

int window_set_video_mode(int mode)
{
    if (mode == 0x13) {
        host_failure = "no window host yet";
        return 0;
    }
    return 1;
}

void window_load_palette(const unsigned char *) {}
unsigned char *window_video_memory() { return frame_buffer; }
void window_show_frame() { pace_frame(); }
int window_key_waiting() { return 1; }
void window_read_key() {}
