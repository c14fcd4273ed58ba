#include "morvale.h"
#include "platform/keystrokes.h"
#include "platform/web/page_export.h"
#include "warp/draw_frame.h"

// What the page's script asks of the module beside the program's run: its start, asyncify's
// space, the rule of keystrokes, the loop's period and the frame of chosen coefficients.

extern "C" int __main_argc_argv(int argc, char **argv);

PAGE_EXPORT(run) void run()
{
    static char name[] = "morvale";
    static char *arguments[] = {name, nullptr};
    __main_argc_argv(1, arguments);
}

// Where asyncify keeps the program's stack while the page has control: the first two words
// are the start and end of the space after them.
static unsigned int unwind_data[2 + 4096];

PAGE_EXPORT(unwind_buffer) unsigned int *unwind_buffer()
{
    unwind_data[0] = reinterpret_cast<unsigned int>(unwind_data + 2);
    unwind_data[1] = reinterpret_cast<unsigned int>(unwind_data + sizeof unwind_data / sizeof *unwind_data);
    return unwind_data;
}

// For the page's keys, named by their USB usage: whether one ends the run, as in the window.
PAGE_EXPORT(is_keystroke) int is_keystroke(int usage, int ctrl)
{
    return is_pc_keystroke(usage, ctrl != 0);
}

// For ?frame=N, and for going on at the scheduled frame: the frame in the loop's first 89
// that goes on as frame N does.
PAGE_EXPORT(frame_like) long frame_like(long frame)
{
    return same_state_frame(frame);
}

// For ?taper=X&bend=Y, over the frame the program has just drawn: the coefficients as their
// bits, so that no conversion in the page can round them.
PAGE_EXPORT(draw_pair) void draw_pair(unsigned int taper_bits, unsigned int bend_bits)
{
    draw_frame_with(__builtin_bit_cast(float, taper_bits), __builtin_bit_cast(float, bend_bits));
}
