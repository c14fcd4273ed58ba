// platform.h for the Windows program: the GDI window, paced after each frame it shows. A
// program for the window subsystem, it has a console only where it was started from one.

#include "platform/desktop/pacing.h"
#include "platform/platform.h"
#include "platform/windows/console.h"
#include "platform/windows/window.h"
#include "version.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const host_table &host = windows_window_host;
// True from a successful host.start() until host.stop(), so that neither is called twice in a row.
static bool shown;

static const char help_text[] =
    "Usage: morvale [OPTION]...\n"
    "An elastic face: a built-in picture warped frame after frame until a key is\n"
    "pressed. Any key ends the run and writes a sign-off line to standard output.\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --window      show it in a window (the only way on Windows)\n"
    "      --fps N       frames per second: 0 (as fast as it can) or 1 to 1000;\n"
    "                    the default 70.086 is the refresh of the VGA mode\n"
    "\n"
    "F11 or Alt+Enter toggles fullscreen and F12 saves the frame on show as a PNG\n"
    "file in the working directory, morvale-NNNNNN.png (N the frame) or, where\n"
    "that exists, morvale-NNNNNN-2.png and so on; every other key ends the run,\n"
    "and so does closing the window.\n"
    "\n"
    "Exit status: 0 once the sign-off is written; 1 when the window cannot be\n"
    "opened or the sign-off cannot be written; 2 for a bad option; Ctrl+C's\n"
    "0xC000013A when Ctrl+C ends it.\n";

// The text is built whole so that a message box shows complaint and hint together: "morvale:
// unexpected argument 'foo'", then the --help line.
[[noreturn]] static void bad_usage(const char *message, const char *value = nullptr)
{
    std::string text = std::string("morvale: ") + message;
    if (value)
        text += std::string(" '") + value + "'";
    report_error((text + "\nTry 'morvale --help'.\n").c_str());
    std::exit(2);
}

// Without a console (started from Explorer) the help shows in a message box.
[[noreturn]] static void print_and_exit(const char *text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!output || output == INVALID_HANDLE_VALUE) {
        MessageBoxA(nullptr, text, "Morvale", MB_OK | MB_ICONINFORMATION);
        std::exit(0);
    }
    std::fputs(text, stdout);
    // A full disk may show only when the buffer is flushed, so the flush and the stream's error
    // flag decide the exit status.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report_error((std::string("morvale: cannot write to standard output: ") + std::strerror(errno) + "\n").c_str());
        std::exit(1);
    }
    std::exit(0);
}

static double frame_rate(const char *value)
{
    char *end = nullptr;
    errno = 0;
    const double rate = std::strtod(value, &end);
    // Turns away an empty value, trailing text as in "60fps", overflow, and NaN, which the range
    // comparisons alone would let through. 0.5 is out of range; 0 passes and makes pace_frame
    // return without waiting.
    if (end == value || *end != '\0' || errno != 0 || !std::isfinite(rate) || (rate != 0 && (rate < 1 || rate > 1000)))
        bad_usage("--fps takes 0 or a number of frames per second from 1 to 1000, not", value);
    return rate;
}

void configure_host(int argc, char **argv)
{
    // Comes before the options are read, since bad_usage and print_and_exit choose between a
    // stream and a message box by the handles they find.
    attach_parent_console();
    // Numbered from 256, above any character, so that optopt tells the '?' cases apart: --help=x
    // leaves 256 there, -x leaves the letter, and an unknown long option leaves 0.
    enum { option_help = 256, option_version, option_window, option_fps };
    static const option options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"window", no_argument, nullptr, option_window},
        {"fps", required_argument, nullptr, option_fps},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours, in one style
    int found;
    // The leading colon in ":h" makes a missing value come back as ':' instead of '?', so a final
    // --fps gets its own message.
    while ((found = getopt_long(argc, argv, ":h", options, nullptr)) != -1) {
        if (found == 'h' || found == option_help)
            print_and_exit(help_text);
        else if (found == option_version)
            print_and_exit(MORVALE_VERSION_NOTICE("morvale"));
        else if (found == option_window)
            continue;
        else if (found == option_fps)
            frames_per_second = frame_rate(optarg);
        else if (found == ':')
            bad_usage("a value must follow", argv[optind - 1]);
        else if (optopt >= option_help)
            bad_usage("this option takes no value:", argv[optind - 1]);
        else if (optopt != 0)
            bad_usage("unknown option", (std::string("-") + static_cast<char>(optopt)).c_str());
        else
            bad_usage("unknown option", argv[optind - 1]);
    }
    if (optind < argc)
        bad_usage("unexpected argument", argv[optind]);
}

// Returns 0 only if the window cannot be opened. Any mode but 0x13 closes it, or does nothing when
// none is open, as when quit follows a failed start. After Ctrl+C, host.stop() ends the process
// instead of returning.
int set_video_mode(int mode)
{
    if (mode != 0x13) {
        if (shown)
            host.stop();
        shown = false;
        return 1;
    }
    if (shown) {
        std::memset(host.video_memory(), 0, 320 * 200);  // a mode set clears the screen
        return 1;
    }
    if (const char *failure = host.start()) {
        report_error((std::string("morvale: ") + failure + "\n").c_str());
        return 0;
    }
    shown = true;
    // Drops any earlier schedule, so that the first pace_frame counts from its own time.
    restart_pacing();
    return 1;
}

void load_palette(const unsigned char *table)
{
    host.load_palette(table);
}

unsigned char *video_memory()
{
    return host.video_memory();
}

// Paints first, then waits until the next frame is due; the wait handles window messages, so keys
// pressed meanwhile are counted for key_waiting.
void show_frame()
{
    host.show_frame();
    pace_frame();
}

// Handles the waiting messages before looking at the count, and does not return once Ctrl+C has
// been seen.
int key_waiting()
{
    return host.key_waiting();
}

// Takes one keystroke off the count without waiting; at zero it does nothing.
void read_key()
{
    host.read_key();
}
