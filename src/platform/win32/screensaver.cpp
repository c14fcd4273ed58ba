// morvale.scr, the demonstration as a Windows screensaver, started as Windows starts one:
//   /s          full screen, until a key, a click or the mouse moved beyond a few pixels
//   /p HWND     in the preview window of the Screen Saver Settings, until that window goes
//   /c[:HWND]   the settings, and none: a box that says so (and so with no argument)
// Windows may write a switch in either case, with - for /, and the window after a colon. It
// writes no sign-off: nobody started it at a prompt.

#include "cli/command_line.h"
#include "morvale.h"
#include "platform/platform.h"
#include "platform/win32/window.h"

#include <windows.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// A window's handle as Windows writes it on the command line: a decimal number.
static bool parse_window(const char *text, HWND &window)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value == 0)
        return false;
    window = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    return true;
}

[[noreturn]] static void bad_argument(const std::string &message)
{
    report_message(("morvale.scr: " + message + "\nIt takes /s (full screen), /p HWND (the preview) or /c (its "
                  "settings).\n").c_str());
    std::exit(2);
}

int main(int argc, char **argv)
{
    configure_host(1, argv);  // the console, where there is one, for the messages; its options are not these
    char mode = 'c';
    const char *value = nullptr;
    if (argc > 1) {
        const char *argument = argv[1];
        if ((argument[0] != '/' && argument[0] != '-') || !argument[1] ||
            (argument[2] != '\0' && argument[2] != ':'))
            bad_argument(std::string("unexpected argument '") + argument + "'");
        mode = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
        int used = 2;
        if (argument[2] == ':')
            value = argument + 3;
        else if (mode == 'p' && argc > 2)
            value = argv[used++];
        if (argc > used)
            bad_argument(std::string("unexpected argument '") + argv[used] + "'");
    }
    HWND preview = nullptr;
    switch (mode) {
    case 'c': {
        HWND owner = nullptr;
        if (value && !parse_window(value, owner))
            bad_argument(std::string("/c takes the settings' owner window, not '") + value + "'");
        MessageBoxA(owner, "Morvale has no settings: it shows the elastic face as the VGA did, 70 frames a "
                    "second, over the whole screen.",
                    "Morvale", MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    case 'p':
        if (!value)
            bad_argument("/p needs the preview window's number");
        if (!parse_window(value, preview))
            bad_argument(std::string("/p takes the preview window's number, not '") + value + "'");
        break;
    case 's':
        break;
    default:
        bad_argument(std::string("unexpected argument '") + argv[1] + "'");
    }
    show_as_screensaver(preview);
    if (!video_start())
        return 1;
    wobble();
    quit(nullptr);
}
