// The chooser's hosts as a POSIX desktop has them: the window where a display opens, else the
// terminal.

#include "cli/morvale_options.h"
#include "platform/desktop/host_list.h"
#include "platform/terminal/terminal.h"
#include "platform/sdl/window.h"

const host_table *const hosts[] = {&sdl_window_host, &terminal_host};
const int host_count = sizeof hosts / sizeof hosts[0];

const char help_host_options[] = MORVALE_HELP_WINDOW MORVALE_HELP_TERMINAL;

const char help_keys_and_status[] =
    "In a terminal every key that the terminal sends ends it, and the picture is\n"
    "drawn pixel for pixel as kitty graphics or sixel images where the terminal\n"
    "answers that it shows them; otherwise in cells of two colours each, in 24-bit\n"
    "colour where the terminal reads back a 24-bit colour as set, its terminfo\n"
    "entry says RGB or Tc, or COLORTERM is truecolor or 24bit, else in the 256\n"
    "colours of xterm.\n"
    "\n"
    "Exit status: 0 once the sign-off is written; 1 when there is neither a\n"
    "display nor a terminal to show it on, or the sign-off cannot be written;\n"
    "2 for a bad option; 128 + N when signal N ends it.\n";

// Standard error is always there to write to.
void prepare_messages()
{
}
