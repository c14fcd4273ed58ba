#include "morvale.h"
#include "platform/keystrokes.h"
#include "platform/platform.h"
#include "warp/draw_frame.h"

// The web host: the program compiled to WebAssembly with no C library, driven by the page's
// script (src/platform/web/web.js). The display, the keyboard and the console are the script's;
// show_frame hands each frame to it and, through asyncify, gives the browser control until
// the next frame is due, so that the program's own frame loop runs unchanged.

#define WEB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#define WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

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

// Where asyncify keeps the program's stack while the page has control: the first two words
// are the start and end of the space after them.
static unsigned int unwind_data[2 + 4096];

// The page's ?taper=X&bend=Y: the host draws that frame in place of each frame the loop shows;
// the page stops at the first.
static bool pair_chosen;
static float chosen_taper, chosen_bend;

// The benchmark's run of the loop: coefficients recorded, nothing shown, no key awaited.
static const int cycle_start = 9, cycle_frames = 80;
static bool recording;
static int frames_recorded;
static float cycle_tapers[cycle_frames], cycle_bends[cycle_frames];

void configure_host(int, char **) {}

int set_video_mode(int mode)
{
    for (unsigned char &pixel : frame_buffer)  // a mode set clears the screen
        pixel = 0;
    if (!recording)
        page_set_video_mode(mode);
    return 1;
}

void load_palette(const unsigned char *table)
{
    if (!recording)
        page_load_palette(table);
}

unsigned char *video_memory()
{
    return frame_buffer;
}

void show_frame()
{
    if (recording) {
        const int slot = frames_recorded - cycle_start;
        if (slot >= 0 && slot < cycle_frames) {
            cycle_tapers[slot] = taper;
            cycle_bends[slot] = bend;
        }
        ++frames_recorded;
        return;
    }
    if (pair_chosen) {
        taper = chosen_taper;
        bend = chosen_bend;
        draw_frame();
    }
    page_show_frame(frame_buffer);
}

int key_waiting()
{
    if (recording)
        return frames_recorded >= cycle_start + cycle_frames;
    return page_key_waiting();
}

void read_key()
{
    if (!recording)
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

extern "C" int __main_argc_argv(int argc, char **argv);

WEB_EXPORT(run) void run()
{
    static char name[] = "morvale";
    static char *arguments[] = {name, nullptr};
    __main_argc_argv(1, arguments);
}

// The coefficients as their bits, so that no conversion in the page can round them.
WEB_EXPORT(choose_pair) void choose_pair(unsigned int taper_bits, unsigned int bend_bits)
{
    pair_chosen = true;
    chosen_taper = __builtin_bit_cast(float, taper_bits);
    chosen_bend = __builtin_bit_cast(float, bend_bits);
}

WEB_EXPORT(unwind_buffer) unsigned int *unwind_buffer()
{
    unwind_data[0] = reinterpret_cast<unsigned int>(unwind_data + 2);
    unwind_data[1] = reinterpret_cast<unsigned int>(unwind_data + sizeof unwind_data / sizeof *unwind_data);
    return unwind_data;
}

// For the page's keys, named by their USB usage: whether one ends the run, as in the window.
WEB_EXPORT(is_keystroke) int is_keystroke(int usage, int ctrl)
{
    return is_pc_keystroke(usage, ctrl != 0);
}

// For ?frame=N: the frame in the loop's first 89 that goes on as frame N does.
WEB_EXPORT(frame_like) long frame_like(long frame)
{
    return same_state_frame(frame);
}

// The coefficients of frames 9 to 88, the loop's cycle, taken from the loop itself.
WEB_EXPORT(bench_prepare) void bench_prepare()
{
    recording = true;
    frames_recorded = 0;
    if (video_start())
        wobble();
    recording = false;
}

// `frames` frames of the cycle, for the page to time.
WEB_EXPORT(bench_run) void bench_run(int frames)
{
    for (int frame = 0; frame < frames; ++frame) {
        taper = cycle_tapers[frame % cycle_frames];
        bend = cycle_bends[frame % cycle_frames];
        draw_frame();
    }
}
