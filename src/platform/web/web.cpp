#include "platform/platform.h"

// The web host: the program compiled to WebAssembly with no C library, driven by the page's
// script (src/platform/web/web.js). The display, the keyboard and the console are the script's;
// show_frame hands each frame to it and, through asyncify, gives the browser control until
// the next frame is due, so that the program's own frame loop runs unchanged. What else the page
// calls in the module is in page_calls.cpp, and its benchmark in page_bench.cpp.

#define WEB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))

extern "C" {
WEB_IMPORT(set_video_mode) void page_set_video_mode(int mode);
WEB_IMPORT(load_palette) void page_load_palette(const unsigned char *table);
// Puts the frame on the canvas and unwinds to the page, which rewinds back here when the
// next frame is due; to the program it is a call that returns.
WEB_IMPORT(show_frame) void page_show_frame(const unsigned char *pixels);
WEB_IMPORT(key_waiting) int page_key_waiting();
WEB_IMPORT(read_key) void page_read_key();
WEB_IMPORT(write_line) int page_write_line(const char *line);
// Throws in the page: the program's stack is abandoned, never returned to.
WEB_IMPORT(end_program) void page_end_program(int status);
}

static unsigned char frame_buffer[320 * 200];

void configure_host(int, char **) {}

int set_video_mode(int mode)
{
    for (unsigned char &pixel : frame_buffer)  // a mode set clears the screen
        pixel = 0;
    page_set_video_mode(mode);
    return 1;
}

void load_palette(const unsigned char *table)
{
    page_load_palette(table);
}

unsigned char *video_memory()
{
    return frame_buffer;
}

void show_frame()
{
    page_show_frame(frame_buffer);
}

int key_waiting()
{
    return page_key_waiting();
}

void read_key()
{
    page_read_key();
}

int write_line(const char *line)
{
    return page_write_line(line);
}

void end_program(int status)
{
    page_end_program(status);
    __builtin_trap();
}
