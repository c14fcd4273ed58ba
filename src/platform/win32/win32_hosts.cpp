// The chooser's one host on Windows, the GDI window, and its messages: a program of the window
// subsystem has a console only where it was started from one, and shows its messages in a
// dialog where there is none (help_box.cpp).

#include "cli/command_line.h"
#include "cli/morvale_options.h"
#include "platform/desktop/host_list.h"
#include "platform/win32/console.h"
#include "platform/win32/window.h"

const host_table *const hosts[] = {&win32_window_host};
const int host_count = sizeof hosts / sizeof hosts[0];

const char help_host_options[] = MORVALE_HELP_WINDOW;

const char help_keys_and_status[] =
    "Closing the window ends it too.\n"
    "\n"
    "Exit status: 0 once the sign-off is written; 1 when the window cannot be\n"
    "opened or the sign-off cannot be written; 2 for a bad option; Ctrl+C's\n"
    "0xC000013A when Ctrl+C ends it.\n";

void prepare_messages()
{
    attach_parent_console();
}
