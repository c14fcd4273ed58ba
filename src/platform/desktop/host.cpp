#include "platform/desktop/hosts.h"
#include "platform/desktop/frame_schedule.h"
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <getopt.h>
#include <unistd.h>

#ifndef MORVALE_VERSION
#define MORVALE_VERSION "unknown"
#endif

const char *host_failure = "";

// The refresh rate of the 320 x 200 mode on a VGA.
static double frames_per_second = 70.086;
static long long next_frame;  // when the coming frame is due, in nanoseconds
static bool pacing_started;

// Which host shows the frames: the window where a display opens, else the terminal, unless
// an option forces one.
static const int any_host = 0, window_host = 1, terminal_host = 2;
static int wanted_host = any_host;
static int host = window_host;

static const char help_text[] =
    "Usage: morvale [OPTION]...\n"
    "An elastic face: a built-in picture warped frame after frame until a key is\n"
    "pressed. Any key ends the run and writes a sign-off line to standard output.\n"
    "\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --window      show it in a window (the default where a display opens)\n"
    "      --terminal[=PICTURE]\n"
    "                    show it in this terminal (the default without a display),\n"
    "                    drawn as the terminal's answers suggest, or as PICTURE:\n"
    "                    24bit or 256 (coloured cells), sixel or kitty\n"
    "      --fps N       frames per second: 0 (as fast as it can) or 1 to 1000;\n"
    "                    the default 70.086 is the refresh of the VGA mode\n"
    "\n"
    "In the window, F11 or Alt+Enter toggles fullscreen and F12 saves the frame on\n"
    "show as a PNG file in the working directory, morvale-NNNNNN.png (N the frame)\n"
    "or, where that exists, morvale-NNNNNN-2.png and so on; every other key ends\n"
    "the run. In a terminal the picture is drawn pixel for pixel as kitty graphics\n"
    "or sixel images where the terminal answers that it shows them; otherwise in\n"
    "cells of two colours each, in 24-bit colour where the terminal reads back a\n"
    "24-bit colour as set or COLORTERM is truecolor or 24bit, else in the 256\n"
    "colours of xterm.\n"
    "\n"
    "Exit status: 0 once the sign-off is written; 1 when there is neither a\n"
    "display nor a terminal to show it on, or the sign-off cannot be written;\n"
    "2 for a bad option; 128 + N when signal N ends it.\n";

[[noreturn]] static void bad_usage(const char *message, const char *value = nullptr)
{
    if (value)
        std::fprintf(stderr, "morvale: %s '%s'\n", message, value);
    else
        std::fprintf(stderr, "morvale: %s\n", message);
    std::fputs("Try 'morvale --help'.\n", stderr);
    std::exit(2);
}

// A help text that never arrived (a full disk, a closed descriptor) is not a success.
[[noreturn]] static void print_and_exit(const char *text)
{
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "morvale: cannot write to standard output: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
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
    enum { option_help = 256, option_version, option_window, option_terminal, option_fps };
    static const option options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"window", no_argument, nullptr, option_window},
        {"terminal", optional_argument, nullptr, option_terminal},
        {"fps", required_argument, nullptr, option_fps},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the messages are ours, in one style
    int found;
    while ((found = getopt_long(argc, argv, ":h", options, nullptr)) != -1) {
        if (found == 'h' || found == option_help)
            print_and_exit(help_text);
        else if (found == option_version)
            print_and_exit("morvale " MORVALE_VERSION "\n");
        else if (found == option_window)
            wanted_host = window_host;
        else if (found == option_terminal) {
            wanted_host = terminal_host;
            if (optarg && !terminal_force_mode(optarg))
                bad_usage("--terminal draws the picture as 24bit, 256, sixel or kitty, not", optarg);
        }
        else if (found == option_fps)
            frames_per_second = frame_rate(optarg);
        else if (found == ':')
            bad_usage("a value must follow", argv[optind - 1]);
        // Only a long option given a value reports its own number; within a group of short
        // options argv[optind - 1] may still be the argument before.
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

static void report_failure()
{
    std::fprintf(stderr, "morvale: %s\n", host_failure);
}

static int host_set_video_mode(int mode)
{
    return host == terminal_host ? terminal_set_video_mode(mode) : window_set_video_mode(mode);
}

// Without a forced host: the window, else the terminal; if neither, what each said.
static int start_any_host()
{
    host = window_host;
    if (window_set_video_mode(0x13))
        return 1;
    char window_failure[512];
    std::snprintf(window_failure, sizeof window_failure, "%s", host_failure);
    host = terminal_host;
    if (terminal_set_video_mode(0x13))
        return 1;
    std::fprintf(stderr,
                 "morvale: found neither a display nor a terminal to show the animation on\n"
                 "  window: %s\n"
                 "  terminal: %s\n"
                 "Run it on a desktop (under X11 or Wayland), or in a terminal.\n",
                 window_failure, host_failure);
    return 0;
}

int set_video_mode(int mode)
{
    int ok;
    if (mode == 0x13 && wanted_host == any_host) {
        ok = start_any_host();
    } else {
        if (mode == 0x13)
            host = wanted_host;
        ok = host_set_video_mode(mode);
        if (!ok)
            report_failure();
    }
    if (mode == 0x13)
        pacing_started = false;
    return ok;
}

void load_palette(const unsigned char *table)
{
    host == terminal_host ? terminal_load_palette(table) : window_load_palette(table);
}

unsigned char *video_memory()
{
    return host == terminal_host ? terminal_video_memory() : window_video_memory();
}

void show_frame()
{
    host == terminal_host ? terminal_show_frame() : window_show_frame();
}

int key_waiting()
{
    return host == terminal_host ? terminal_key_waiting() : window_key_waiting();
}

void read_key()
{
    host == terminal_host ? terminal_read_key() : window_read_key();
}

volatile sig_atomic_t ending_signal;

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction actions_before[3];
static bool catching[3];

static void on_ending_signal(int number)
{
    ending_signal = number;
}

void catch_ending_signals()
{
    ending_signal = 0;
    for (int i = 0; i < 3; ++i) {
        sigaction(ending_signals[i], nullptr, &actions_before[i]);
        catching[i] = actions_before[i].sa_handler != SIG_IGN;  // as nohup leaves SIGHUP, say
        if (!catching[i])
            continue;
        struct sigaction action = {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // the frame's sleep ends all the same
        sigaction(ending_signals[i], &action, nullptr);
    }
}

void release_ending_signals()
{
    for (int i = 0; i < 3; ++i)
        if (catching[i])
            sigaction(ending_signals[i], &actions_before[i], nullptr);
    for (bool &caught : catching)
        caught = false;
}

void end_by_signal()
{
    const int number = ending_signal;
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

static long long nanoseconds(const timespec &time)
{
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

void pace_frame()
{
    if (frames_per_second <= 0)
        return;
    const long long period = std::llround(1e9 / frames_per_second);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!pacing_started) {
        next_frame = nanoseconds(now);
        pacing_started = true;
    }
    next_frame = next_frame_due(next_frame, nanoseconds(now), period);
    if (next_frame <= nanoseconds(now))
        return;
    const timespec due{static_cast<time_t>(next_frame / 1000000000LL), static_cast<long>(next_frame % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR && !ending_signal) {
    }
}
