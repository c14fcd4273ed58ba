// platform.h for the desktop programs: the chooser of the hosts that the platform lists
// (host_list.h), paced after each frame that a host shows.

#include "cli/command_line.h"
#include "cli/morvale_options.h"
#include "platform/desktop/host_list.h"
#include "platform/desktop/pacing.h"
#include "platform/platform.h"
#include "version.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>

static const host_table *wanted;    // forced by its option, or the only one; else null
static const host_table *shown_on;  // the host that has the display, else null

// Whole lines each: the options' from docs/options/morvale.txt, the platform's (host_list.h)
// between them.
static std::string help_text()
{
    return std::string("Usage: morvale [OPTION]...\n"
                       "An elastic face: a built-in picture warped frame after frame until a key is\n"
                       "pressed. The key ends the run and writes a sign-off line to standard output.\n"
                       "\n" MORVALE_HELP_HELP MORVALE_HELP_VERSION) +
           help_host_options + MORVALE_HELP_FPS
           "\n"
           "In the window, F11 or Alt+Enter toggles fullscreen and F12 saves the frame on\n"
           "show as a PNG file in the working directory, morvale-NNNNNN.png (N the frame)\n"
           "or, where that exists, morvale-NNNNNN-2.png and so on. Every other key that a\n"
           "PC takes ends the run: not Shift, Ctrl, Alt or a lock key alone, nor the GUI,\n"
           "menu and media keys, F13 on, or Print Screen and Pause without Ctrl.\n" +
           help_keys_and_status;
}

// 0, or a rate that keeps the keyboard answered within a second and the period in nanoseconds
// well above the clock's resolution.
static double frame_rate(const char *value)
{
    char *end = nullptr;
    errno = 0;
    const double rate = std::strtod(value, &end);
    if (end == value || *end != '\0' || errno != 0 || !std::isfinite(rate) || (rate != 0 && (rate < 1 || rate > 1000)))
        bad_usage("--fps takes 0 or a number of frames per second from 1 to 1000, not", value);
    return rate;
}

void configure_host(int argc, char **argv)
{
    static const char cannot_write[] = "cannot write to standard output";
    enum { option_help = first_long_option, option_version, option_fps, option_host };
    std::vector<option> options = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
    };
    for (int i = 0; i < host_count; ++i)
        options.push_back({hosts[i]->name, hosts[i]->choose ? optional_argument : no_argument, nullptr, option_host + i});
    options.push_back({"fps", required_argument, nullptr, option_fps});
    options.push_back({nullptr, 0, nullptr, 0});
    program_name = "morvale";
    prepare_messages();
    opterr = 0;  // the messages are ours, in one style
    int found;
    const host_table *chooser_without_value = nullptr;  // --terminal given no value with '='
    const char *after_chooser = nullptr;                 // and what followed it
    while ((found = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1) {
        if (found == 'h' || found == option_help)
            print_and_exit(help_text().c_str(), cannot_write);
        else if (found == option_version)
            print_and_exit(MORVALE_VERSION_NOTICE("morvale"), cannot_write);
        else if (found >= option_host) {
            wanted = hosts[found - option_host];
            if (optarg && !wanted->choose(optarg))
                bad_usage((std::string("--") + wanted->name + " takes " + wanted->choices + ", not").c_str(), optarg);
            if (!optarg && wanted->choose) {
                chooser_without_value = wanted;
                after_chooser = optind < argc ? argv[optind] : nullptr;
            }
        }
        else if (found == option_fps)
            frames_per_second = frame_rate(optarg);
        else
            bad_option(found, argv, options.data());
    }
#ifdef _WIN32
    if (optind < argc && std::strcmp(argv[optind], "/?") == 0)  // as Windows' own commands take it
        print_and_exit(help_text().c_str(), cannot_write);
#endif
    if (optind < argc && argv[optind] == after_chooser && chooser_without_value->choose(after_chooser)) {
        // --terminal 256: an optional value is only ever given with '='.
        const std::string option = std::string("--") + chooser_without_value->name;
        bad_usage(("the value of " + option + " follows '=': write " + option + "=" + after_chooser + ", not").c_str(),
                  (option + " " + after_chooser).c_str());
    }
    if (optind < argc)
        bad_usage("unexpected argument", argv[optind]);
    if (host_count == 1)
        wanted = hosts[0];  // with nothing to fall back on, its own reason is the message
}

// Without a forced host: the first that starts; if none does, what each said.
static const host_table *start_any_host()
{
    std::vector<std::string> failures;  // a host's text need not outlast the next host's start
    for (int i = 0; i < host_count; ++i) {
        const char *failure = hosts[i]->start();
        if (!failure)
            return hosts[i];
        failures.push_back(failure);
    }
    std::string text = "morvale: found neither a display nor a terminal to show the animation on\n";
    for (int i = 0; i < host_count; ++i)
        text += std::string("  ") + hosts[i]->name + ": " + failures[i] + "\n";
    report_message((text + "Run it on a desktop (under X11 or Wayland), or in a terminal.\n").c_str());
    return nullptr;
}

static const host_table *start_wanted_host()
{
    const char *failure = wanted->start();
    if (!failure)
        return wanted;
    report_message((std::string("morvale: ") + failure + "\n").c_str());
    return nullptr;
}

int set_video_mode(int mode)
{
    if (mode != 0x13) {
        if (shown_on)
            shown_on->stop();
        shown_on = nullptr;
        return 1;
    }
    if (shown_on) {
        std::memset(shown_on->video_memory(), 0, 320 * 200);  // a mode set clears the screen
        return 1;
    }
    shown_on = wanted ? start_wanted_host() : start_any_host();
    restart_pacing();
    return shown_on != nullptr;
}

void load_palette(const unsigned char *table)
{
    shown_on->load_palette(table);
}

unsigned char *video_memory()
{
    return shown_on->video_memory();
}

// Every host is paced here, once its frame is on show.
void show_frame()
{
    shown_on->show_frame();
    pace_frame();
}

int key_waiting()
{
    return shown_on->key_waiting();
}

void read_key()
{
    shown_on->read_key();
}
