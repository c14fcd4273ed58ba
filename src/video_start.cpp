/*
 * Opens the display, loads its palette and points screen at the frame buffer; 0 means failure.
 */
#include "morvale.h"

#include "picture/picture.h"
#include "platform/platform.h"

unsigned char *screen;

int video_start()
{
    if (!set_video_mode(0x13))
        return 0;
    load_palette(palette);
    screen = video_memory();
    return 1;
}
