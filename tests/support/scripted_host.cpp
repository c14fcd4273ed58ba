// A host that plays a script of key events given on its command line and logs every call the
// program makes, one line each, for the flow tests to read back:
//   mode 13 | mode 13 failed | palette | palette other | frame <n> <taper %a> <bend %a>
//   key_waiting <0|1> | read_key | read_key with nothing waiting | mode 3
//   keys left <n>            (at exit: keystrokes still in the queue)

#include "morvale.h"
#include "picture/picture.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static std::FILE *log_file = stderr;
static bool no_display;
static long keys_queued;
static long frames_shown;
static long frame_limit = 1000;
static std::vector<long> keys_after;       // a keystroke arrives once frame n is shown
static unsigned char frame_buffer[320 * 200];

static void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void log_line(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log_file, format, arguments);
    va_end(arguments);
    std::fputc('\n', log_file);
    std::fflush(log_file);
}

static void log_keys_left()
{
    log_line("keys left %ld", keys_queued);
    if (log_file != stderr && log_file != stdout)
        std::fclose(log_file);
}

[[noreturn]] static void bad_usage(const char *message, const char *value)
{
    std::fprintf(stderr, "scripted host: %s '%s'\n", message, value);
    std::exit(2);
}

static long number(const char *option, const char *value)
{
    char *end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 0)
        bad_usage(option, value);
    return n;
}

// --keys-at-start N, --key-after-frame N (repeatable), --no-display, --log FILE|-,
// --frame-limit N (a run that has not ended after N frames is stopped with status 3).
void configure_host(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        if (std::strcmp(option, "--no-display") == 0) {
            no_display = true;
            continue;
        }
        if (i + 1 >= argc)
            bad_usage("missing the value after", option);
        const char *value = argv[++i];
        if (std::strcmp(option, "--log") == 0) {
            // "-": standard output, where the lines fall in order with the sign-off.
            log_file = std::strcmp(value, "-") == 0 ? stdout : std::fopen(value, "w");
            if (!log_file)
                bad_usage("cannot open the log", value);
        } else if (std::strcmp(option, "--keys-at-start") == 0) {
            keys_queued = number(option, value);
        } else if (std::strcmp(option, "--key-after-frame") == 0) {
            keys_after.push_back(number(option, value));
        } else if (std::strcmp(option, "--frame-limit") == 0) {
            frame_limit = number(option, value);
        } else {
            bad_usage("unknown option", option);
        }
    }
    std::atexit(log_keys_left);
}

int set_video_mode(int mode)
{
    if (mode == 0x13 && no_display) {
        log_line("mode 13 failed");
        std::fputs("scripted host: no display to open (--no-display)\n", stderr);
        return 0;
    }
    log_line("mode %x", static_cast<unsigned>(mode));
    return 1;
}

void load_palette(const unsigned char *table)
{
    log_line(std::memcmp(table, palette, sizeof palette) == 0 ? "palette" : "palette other");
}

unsigned char *video_memory()
{
    return frame_buffer;
}

void show_frame()
{
    log_line("frame %ld %a %a", frames_shown, static_cast<double>(taper), static_cast<double>(bend));
    for (long frame : keys_after)
        if (frame == frames_shown)
            ++keys_queued;
    if (++frames_shown >= frame_limit) {
        std::fprintf(stderr, "scripted host: no end after %ld frames\n", frame_limit);
        std::exit(3);
    }
}

int key_waiting()
{
    const int waiting = keys_queued > 0;
    log_line("key_waiting %d", waiting);
    return waiting;
}

void read_key()
{
    if (keys_queued == 0) {
        log_line("read_key with nothing waiting");
        return;
    }
    --keys_queued;
    log_line("read_key");
}
