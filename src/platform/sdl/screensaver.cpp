// platform.h for the screensaver module of xscreensaver: the window host drawing, paced as in the
// window program, into a window that xscreensaver made and names (--root: XSCREENSAVER_WINDOW's;
// --window-id: a preview's), until xscreensaver ends the program with SIGTERM. xscreensaver reads
// the keyboard and the mouse: no key ends it here, nor is any sign-off written.

#include "cli/command_line.h"
#include "platform/desktop/pacing.h"
#include "platform/platform.h"
#include "platform/posix/ending_signals.h"
#include "platform/sdl/screensaver_window.h"
#include "platform/sdl/window.h"
#include "version.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <getopt.h>

static bool on_root;              // --root: the window in XSCREENSAVER_WINDOW, else the root window
static unsigned long given_window;  // --window-id's, which comes first
static bool drawing;

static const char help_text[] =
    "Usage: morvale --root\n"
    "  or:  morvale --window-id ID\n"
    "The elastic face as a screensaver module of xscreensaver: the built-in picture\n"
    "warped frame after frame, at the 70.086 Hz of the VGA, in a window that\n"
    "xscreensaver made, until xscreensaver ends it. It takes no keys.\n"
    "\n"
    "  --root            draw in the window that XSCREENSAVER_WINDOW names, as\n"
    "                    xscreensaver sets it, or else on the screen's root window\n"
    "  --window-id ID    draw in the X window ID (decimal, or hexadecimal from 0x),\n"
    "                    as xscreensaver-settings runs a preview\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "To have it among the screensavers, add this line to the programs: of\n"
    "~/.xscreensaver:\n"
    "    morvale --root\n"
    "\n"
    "Exit status: 0 once the window it draws in has gone; 1 when there is no\n"
    "such window; 2 for a bad option; 128 + N when signal N ends it (SIGTERM, as\n"
    "xscreensaver ends it: 143).\n";

// A window id, as xscreensaver writes it (0x...) or in decimal; 0 where it is none.
static unsigned long window_id(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || *text == '-' || id > 0xffffffffUL)
        return 0;
    return id;
}

// Options as xscreensaver's own modules take them, with one dash or two.
void configure_host(int argc, char **argv)
{
    static const char cannot_write[] = "cannot write to standard output";
    enum { option_help = first_long_option, option_version, option_root, option_window_id };
    static const option options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"root", no_argument, nullptr, option_root},
        {"window-id", required_argument, nullptr, option_window_id},
        {nullptr, 0, nullptr, 0},
    };
    program_name = "morvale";
    opterr = 0;  // the messages are ours, in one style
    int found;
    while ((found = getopt_long_only(argc, argv, ":h", options, nullptr)) != -1) {
        if (found == 'h' || found == option_help)
            print_and_exit(help_text, cannot_write);
        else if (found == option_version)
            print_and_exit(MORVALE_VERSION_NOTICE("morvale"), cannot_write);
        else if (found == option_root)
            on_root = true;
        else if (found == option_window_id) {
            given_window = window_id(optarg);
            if (!given_window)
                bad_usage("--window-id takes an X window's id, not", optarg);
        } else
            bad_option(found, argv, options);
    }
    if (optind < argc)
        bad_usage("unexpected argument", argv[optind]);
    if (!on_root && !given_window)
        bad_usage("draws in a window that xscreensaver gives it: say --root or --window-id ID");
}

// The window's id, from the options or from xscreensaver: 0 for the root window. Returns null,
// or why there is none.
static const char *named_window(unsigned long *id)
{
    *id = given_window;
    const char *named = std::getenv("XSCREENSAVER_WINDOW");
    if (*id || !named || !*named)
        return nullptr;
    *id = window_id(named);
    if (*id)
        return nullptr;
    static std::string why;
    why = std::string("XSCREENSAVER_WINDOW is '") + named + "', not an X window's id";
    return why.c_str();
}

static const char *start_drawing()
{
    unsigned long id;
    const char *failure = named_window(&id);
    if (!failure)
        failure = find_saver_window(id, &id);
    if (failure)
        return failure;
    draw_in_foreign_window(id);
    // The window is an X window, and drawn through its own surface: SDL's renderers could draw
    // into it only through a GL context made with it.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    failure = sdl_window_host.start();
    if (failure) {
        leave_saver_window();
        return failure;
    }
    // Keys are xscreensaver's (a preview's dialog may pass some on): none may toggle
    // fullscreen, save a frame or end the run.
    SDL_EventState(SDL_KEYDOWN, SDL_IGNORE);
    SDL_EventState(SDL_KEYUP, SDL_IGNORE);
    SDL_EventState(SDL_QUIT, SDL_IGNORE);
    return nullptr;
}

static void stop_drawing()
{
    leave_saver_window();
    sdl_window_host.stop();  // a caught signal ends the process here
    drawing = false;
}

int set_video_mode(int mode)
{
    if (mode != 0x13) {
        if (drawing)
            stop_drawing();
        return 1;
    }
    if (drawing) {
        std::memset(sdl_window_host.video_memory(), 0, 320 * 200);  // a mode set clears the screen
        return 1;
    }
    const char *failure = start_drawing();
    if (failure) {
        report_message((std::string("morvale: ") + failure + "\n").c_str());
        return 0;
    }
    drawing = true;
    restart_pacing();
    return 1;
}

void load_palette(const unsigned char *table)
{
    sdl_window_host.load_palette(table);
}

unsigned char *video_memory()
{
    return sdl_window_host.video_memory();
}

void show_frame()
{
    sdl_window_host.show_frame();
    pace_frame();
}

// Never a keystroke. The ending comes as a signal, or as the window's end (a preview closed).
int key_waiting()
{
    if (ending_signal || saver_window_gone()) {
        stop_drawing();
        end_program(0);
    }
    return sdl_window_host.key_waiting();  // the window's events
}

void read_key()
{
    sdl_window_host.read_key();
}
