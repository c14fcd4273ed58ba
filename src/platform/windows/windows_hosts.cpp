// The chooser's one host on Windows, the GDI window, and its messages: a program of the window
// subsystem has a console only where it was started from one, and shows its messages in a
// message box where there is none.

#include "platform/desktop/command_line.h"
#include "platform/desktop/host_list.h"
#include "platform/windows/console.h"
#include "platform/windows/window.h"

const host_table *const hosts[] = {&windows_window_host};
const int host_count = sizeof hosts / sizeof hosts[0];

const char help_run_ends[] = "pressed. The key ends the run and writes a sign-off line to standard output.\n";

const char help_host_options[] = "      --window      show it in a window (the only way on Windows)\n";

const char help_keys_and_status[] =
    "F11 or Alt+Enter toggles fullscreen and F12 saves the frame on show as a PNG\n"
    "file in the working directory, morvale-NNNNNN.png (N the frame) or, where\n"
    "that exists, morvale-NNNNNN-2.png and so on. Every other key that a PC takes\n"
    "ends the run, and so does closing the window: not Shift, Ctrl, Alt or a lock\n"
    "key alone, nor the Windows, menu, browser and media keys, F13 on, or Print\n"
    "Screen and Pause without Ctrl.\n"
    "\n"
    "Exit status: 0 once the sign-off is written; 1 when the window cannot be\n"
    "opened or the sign-off cannot be written; 2 for a bad option; Ctrl+C's\n"
    "0xC000013A when Ctrl+C ends it.\n";

// Started from Explorer: the help in a message box.
static bool shown_in_message_box(const char *text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE)
        return false;
    MessageBoxA(nullptr, text, "Morvale", MB_OK | MB_ICONINFORMATION);
    return true;
}

void prepare_messages()
{
    attach_parent_console();
    report_message = report_error;
    shown_without_output = shown_in_message_box;
}
