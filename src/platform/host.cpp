/*
 * Reads the command line, passes the platform calls on to the window host and paces the frames.
 * configure_host sets the rate or ends the process, set_video_mode(0x13) resets the pacing, and
 * pace_frame then sleeps until next_frame, which moves on by one period per call.
 */
#include "platform/hosts.h"
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef MORVALE_VERSION
#define MORVALE_VERSION "unknown"
#endif

const char *host_failure = "";

// The refresh rate of the 320 x 200 mode on a VGA.
static double frames_per_second = 70.086;
static timespec next_frame;
static bool pacing_started;

static void usage(std::FILE *to)
{
    std::fputs("Usage: morvale [--fps N]\n"
               "An elastic face: a built-in picture warped frame after frame, until a key is pressed.\n"
               "\n"
               "  --fps N      frames per second (default 70.086, the VGA refresh; 0: as fast as possible)\n"
               "  --help       show this help and exit\n"
               "  --version    show the version and exit\n"
               "\n"
               "In the window: F11 or Alt+Enter toggles fullscreen, F12 saves the frame as a PNG.\n",
               to);
}

// Does not return, so the callers carry on as if the option were good.
static void bad_usage(const char *what, const char *option)
{
    std::fprintf(stderr, "morvale: %s '%s'\n", what, option);
    usage(stderr);
    std::exit(2);
}

void configure_host(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            usage(stdout);
            std::exit(0);
        } else if (std::strcmp(option, "--version") == 0) {
            std::puts("morvale " MORVALE_VERSION);
            std::exit(0);
        } else if (std::strcmp(option, "--fps") == 0) {
            if (i + 1 >= argc)
                bad_usage("missing the number after", option);
            const char *value = argv[++i];
            char *end = nullptr;
            // strtod sets errno only on an error, so an older value has to be cleared first.
            errno = 0;
            const double rate = std::strtod(value, &end);
            // An empty or non-numeric value leaves end at its start, and "30x" leaves it at the x.
            // isfinite refuses "inf" and "nan", which strtod accepts.
            if (end == value || *end != '\0' || errno != 0 || !std::isfinite(rate) || rate < 0 || rate > 100000)
                bad_usage("--fps takes a number of frames per second from 0 to 100000, not", value);
            frames_per_second = rate;
        } else {
            bad_usage("unknown option", option);
        }
    }
}

static void report_failure()
{
    std::fprintf(stderr, "morvale: %s\n", host_failure);
}

int set_video_mode(int mode)
{
    const int ok = window_set_video_mode(mode);
    if (!ok)
        report_failure();
    // The first frame of a new show is timed from its own moment, not from an earlier show's
    // schedule.
    if (mode == 0x13)
        pacing_started = false;
    return ok;
}

void load_palette(const unsigned char *table) { window_load_palette(table); }
unsigned char *video_memory() { return window_video_memory(); }
void show_frame() { window_show_frame(); }
int key_waiting() { return window_key_waiting(); }
void read_key() { window_read_key(); }

void pace_frame()
{
    if (frames_per_second <= 0)
        return;
    const long period = std::lround(1e9 / frames_per_second);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!pacing_started) {
        next_frame = now;
        pacing_started = true;
    }
    // At 50 frames per second the period is 20,000,000 ns: 990,000,000 becomes 1,010,000,000,
    // carried as one second and 10,000,000. Rates below 1 have periods over a second, hence a
    // loop.
    next_frame.tv_nsec += period;
    while (next_frame.tv_nsec >= 1000000000L) {
        next_frame.tv_nsec -= 1000000000L;
        ++next_frame.tv_sec;
    }
    // A frame that came late starts the clock again: slow frames slow the show, never queue.
    const bool late = now.tv_sec > next_frame.tv_sec ||
                      (now.tv_sec == next_frame.tv_sec && now.tv_nsec > next_frame.tv_nsec);
    if (late) {
        next_frame = now;
        return;
    }
    // A signal may end the sleep early; since the due time is absolute, the same call resumes the
    // wait without lengthening it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_frame, nullptr) == EINTR) {
    }
}
