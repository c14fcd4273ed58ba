// morvale-frames: the demonstration's frames as files. The frames come from the program's own
// loop (video_start, then wobble) on the headless host, so each is the one the window shows.

#include "image/gif_file.h"
#include "image/png_file.h"
#include "morvale.h"
#include "picture/picture.h"
#include "platform/headless.h"
#include "warp/draw_frame.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef MORVALE_VERSION
// Must be a string literal: the --version branch joins it to the program name at compile time, so
// a build that defines it has to include the quotes.
#define MORVALE_VERSION "unknown"
#endif

// The format decides where frames go: raw and png make one file per frame in a directory, sha256
// prints lines, and gif gathers all frames in one file that main opens before the loop and closes
// after it.
enum output_format { format_raw, format_png, format_sha256, format_gif };

// Both --from and --count may reach this, so their sum is at most 2,000,000,000, which still fits
// a 32-bit long (2,147,483,647).
static const long most_frames = 1000000000;  // keeps from + count well inside a long
static const float largest_coefficient = 1000;  // keeps every texture coordinate inside an int

// The options live at file scope because frame_shown receives only a frame number and pixels.
// read_options sets them before any frame is drawn.
static long first_frame = 0;
static long frame_count = 1;
static output_format format = format_png;
static const char *out_dir = ".";  // for gif, the file
static int scale = 1;
static bool print_coefficients;
// Kept apart from the values because 0 is a valid coefficient and could not mean "not given".
static bool taper_given, bend_given;
static float chosen_taper, chosen_bend;
static const char *texture_path;
static const char *palette_path;

// The defaults and ranges in this text are written by hand. A change to them in read_options or in
// the initial values above needs the same change here.
static void usage(std::FILE *to)
{
    std::fputs(
        "Usage: morvale-frames [--from N] [--count N] [--format F] [--out DIR] [--scale N]\n"
        "       morvale-frames --taper X --bend Y [--format F] [--out DIR] [--scale N]\n"
        "       morvale-frames --format gif --out FILE [--from N] [--count N] [--scale N]\n"
        "       morvale-frames --coefficients [--from N] [--count N]\n"
        "       morvale-frames [--texture FILE] [--palette FILE]\n"
        "Writes frames of the demonstration, drawn by its own frame loop; frame n is the n-th\n"
        "frame the loop draws, counting from 0.\n"
        "\n"
        "  --from N         first frame (default 0)\n"
        "  --count N        how many frames (default 1)\n"
        "  --taper X        with --bend: one frame for these coefficients instead of the loop's,\n"
        "  --bend Y         decimal or hex float, rounded to single precision; named frame 0\n"
        "  --format F       png: frame-NNNNNN.png, 320 x 200 with the palette and the 5:6 pixel\n"
        "                   aspect (default); raw: frame-NNNNNN.raw, 64,000 palette indices;\n"
        "                   sha256: a line 'N <SHA-256 of the raw frame>' per frame on standard output;\n"
        "                   gif: one animated GIF that loops forever, by default frames 9 to 88,\n"
        "                   the cycle that repeats without a seam\n"
        "  --out DIR        where png and raw files go (default .); for gif, the file\n"
        "  --scale N        enlarge png or gif frames N times, 1 to 16 (default 1)\n"
        "  --coefficients   print 'N <taper> <bend>' per frame as hex floats instead of images\n"
        "  --texture FILE   write the 128 x 128 picture as 16,384 palette indices\n"
        "  --palette FILE   write the palette as 256 x red, green, blue, each 0..63\n"
        "  --help           show this help and exit\n"
        "  --version        show the version and exit\n",
        to);
}

// Ends with status 2 for a bad command line, where cannot_write ends with 1, so a script can tell
// them apart. Neither returns, so callers carry on as if their check had passed.
[[noreturn]] static void bad_usage(const char *message, const char *value = nullptr)
{
    if (value)
        std::fprintf(stderr, "morvale-frames: %s, not '%s'\n", message, value);
    else
        std::fprintf(stderr, "morvale-frames: %s\n", message);
    std::fputs("Try 'morvale-frames --help'.\n", stderr);
    std::exit(2);
}

[[noreturn]] static void cannot_write(const char *what, const char *why)
{
    std::fprintf(stderr, "morvale-frames: cannot write %s: %s\n", what, why);
    std::exit(1);
}

// Flushing after every line reports a full disk or a closed pipe at once, with its errno.
static void flush_stdout()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        cannot_write("standard output", std::strerror(errno));
}

// Refuses anything but plain digits. The test on the first character stops what strtol would
// accept, such as " 5", "+5" and "-5", and also the empty string; the test on *end stops "12x".
static long whole_number(const char *option, const char *value, long least, long most)
{
    char *end = nullptr;
    // strtol sets errno on overflow but leaves it alone on success, so an old value would make a
    // good number look bad.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || number < least || number > most) {
        char message[128];
        std::snprintf(message, sizeof message, "%s takes a whole number from %ld to %ld", option, least, most);
        bad_usage(message, value);
    }
    return number;
}

static float coefficient(const char *option, const char *value)
{
    char *end = nullptr;
    const float number = std::strtof(value, &end);  // one rounding, straight to single precision
    // isfinite is needed beside the range test because a NaN compares false with everything and
    // would pass it. It also catches "1e39", which overflows to infinity in single precision.
    if (end == value || *end != '\0' || !std::isfinite(number) || std::fabs(number) > largest_coefficient)
        bad_usage((std::string(option) + " takes a number from -1000 to 1000").c_str(), value);
    return number;
}

// Works in two passes: the loop stores each value, then the checks below judge the combination, so
// the order of options does not matter and a repeated option keeps its last value. Only --help and
// --version act at once, before later arguments are looked at.
static void read_options(int argc, char **argv)
{
    // Remember that an option was present, even with its default value: "--from 0" with --taper is
    // refused although first_frame is 0 anyway.
    bool from_given = false, count_given = false, format_given = false, out_given = false, scale_given = false;
    for (int i = 1; i < argc; ++i) {
        const char *option = argv[i];
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            usage(stdout);
            flush_stdout();
            std::exit(0);
        }
        if (std::strcmp(option, "--version") == 0) {
            std::puts("morvale-frames " MORVALE_VERSION);
            flush_stdout();
            std::exit(0);
        }
        if (std::strcmp(option, "--coefficients") == 0) {
            print_coefficients = true;
            continue;
        }
        static const char *const with_value[] = {"--from", "--count", "--taper", "--bend", "--format",
                                                 "--out", "--scale", "--texture", "--palette"};
        bool known = false;
        for (const char *name : with_value)
            known = known || std::strcmp(option, name) == 0;
        // Tested before the missing value, so a misspelt last option is reported as unknown and
        // not as lacking its value.
        if (!known)
            bad_usage((std::string("unknown option '") + option + "'").c_str());
        if (i + 1 >= argc)
            bad_usage((std::string("missing the value after ") + option).c_str());
        // Whatever follows is taken as the value, even with a leading dash, which is what lets
        // "--taper -0.5" work.
        const char *value = argv[++i];
        if (std::strcmp(option, "--from") == 0) {
            first_frame = whole_number(option, value, 0, most_frames);
            from_given = true;
        } else if (std::strcmp(option, "--count") == 0) {
            frame_count = whole_number(option, value, 1, most_frames);
            count_given = true;
        } else if (std::strcmp(option, "--taper") == 0) {
            chosen_taper = coefficient(option, value);
            taper_given = true;
        } else if (std::strcmp(option, "--bend") == 0) {
            chosen_bend = coefficient(option, value);
            bend_given = true;
        } else if (std::strcmp(option, "--format") == 0) {
            if (std::strcmp(value, "raw") == 0)
                format = format_raw;
            else if (std::strcmp(value, "png") == 0)
                format = format_png;
            else if (std::strcmp(value, "sha256") == 0)
                format = format_sha256;
            else if (std::strcmp(value, "gif") == 0)
                format = format_gif;
            else
                bad_usage("--format takes raw, png, sha256 or gif", value);
            format_given = true;
        } else if (std::strcmp(option, "--out") == 0) {
            // An empty directory would make frame_path return "/frame-000000.png", a file in the
            // root directory.
            if (value[0] == '\0')
                bad_usage("--out takes a directory", value);
            out_dir = value;
            out_given = true;
        } else if (std::strcmp(option, "--scale") == 0) {
            scale = static_cast<int>(whole_number(option, value, 1, 16));
            scale_given = true;
        } else if (std::strcmp(option, "--texture") == 0) {
            texture_path = value;
        } else {
            // Only --palette is left here. A name added to with_value needs its own branch above,
            // or its value would end up as the palette path.
            palette_path = value;
        }
    }

    // Options that would be silently ignored are refused instead.
    const bool tables = texture_path || palette_path;
    const bool chosen = taper_given || bend_given;
    const bool frame_options = from_given || count_given || chosen || format_given || out_given ||
                               scale_given || print_coefficients;
    if (tables && frame_options)
        bad_usage("--texture and --palette write the tables only; they take no frame options");
    // Past this check, taper_given alone stands for both, which main relies on.
    if (taper_given != bend_given)
        bad_usage("--taper and --bend go together");
    if (chosen && (from_given || count_given))
        bad_usage("--taper and --bend draw one frame of their own; they take no --from or --count");
    if (print_coefficients && (chosen || format_given || out_given || scale_given))
        bad_usage("--coefficients takes only --from and --count");
    if (scale_given && format != format_png && format != format_gif)
        bad_usage("--scale enlarges png or gif frames only");
    if (format == format_gif && !out_given)
        bad_usage("--format gif needs --out FILE");
    if (format == format_gif && chosen)
        bad_usage("--format gif animates the loop's frames; it takes no --taper or --bend");
    // From frame 9 on, the two coefficients and their steps repeat every 80 frames.
    if (format == format_gif && !from_given && !count_given) {
        // Frames 9 to 88. Giving either option turns this off, so "--from 20" alone makes a GIF of
        // one frame, the default count.
        first_frame = 9;
        frame_count = 80;
    }
    if (out_given && format == format_sha256)
        bad_usage("--format sha256 writes to standard output; it takes no --out");
}

static void write_file(const char *path, const unsigned char *data, size_t size)
{
    std::FILE *file = std::fopen(path, "wb");
    if (!file)
        cannot_write(path, std::strerror(errno));
    if (std::fwrite(data, 1, size, file) != size) {
        // fclose may change errno, so the reason for the failed write is saved first.
        const int error = errno;
        std::fclose(file);
        cannot_write(path, std::strerror(error));
    }
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after
    // fwrite has succeeded.
    if (std::fclose(file) != 0)
        cannot_write(path, std::strerror(errno));
}

// Pads to six digits, so names sort in frame order up to 999999; frame 1000000 simply gets a
// seventh digit.
static std::string frame_path(long frame, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "frame-%06ld.%s", frame, extension);
    return std::string(out_dir) + "/" + name;
}

// Hashes the same 64,000 bytes that the raw format writes, so the digest equals that of the
// matching .raw file.
static void print_sha256(long frame, const unsigned char *pixels)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(pixels, 320 * 200, digest, &length, EVP_sha256(), nullptr)) {
        std::fputs("morvale-frames: SHA-256 is not available from libcrypto\n", stderr);
        std::exit(1);
    }
    std::printf("%ld ", frame);
    for (unsigned int i = 0; i < length; ++i)
        std::printf("%02x", digest[i]);
    std::putchar('\n');
    flush_stdout();
}

static void put_frame(long frame, const unsigned char *pixels)
{
    // Tested before the format, because format still holds its png default when --coefficients is
    // given.
    if (print_coefficients) {
        // The values this frame was drawn with: the loop advances them after show_frame.
        std::printf("%ld %a %a\n", frame, static_cast<double>(taper), static_cast<double>(bend));
        flush_stdout();
    } else if (format == format_sha256) {
        print_sha256(frame, pixels);
    } else if (format == format_gif) {
        if (!gif_add_frame(pixels))
            cannot_write(out_dir, gif_error_text);
    } else if (format == format_raw) {
        write_file(frame_path(frame, "raw").c_str(), pixels, 320 * 200);
    } else {
        const std::string path = frame_path(frame, "png");
        if (!write_png(path.c_str(), pixels, palette, scale))
            cannot_write(path.c_str(), png_error_text);
    }
}

// Called back by headless_run. Frames before first_frame are drawn but dropped here; the upper end
// is set by the count main passes. With --from 3 --count 2 the run is 5 frames long, and 3 and 4
// are kept.
static void frame_shown(long frame, const unsigned char *pixels)
{
    if (frame >= first_frame)
        put_frame(frame, pixels);
}

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is then an error to report, not a silent death
    read_options(argc, argv);

    if (texture_path || palette_path) {
        // sizeof gives the full table size only while texture and palette are declared as arrays,
        // not pointers.
        if (texture_path)
            write_file(texture_path, texture, sizeof texture);
        if (palette_path)
            write_file(palette_path, palette, sizeof palette);
        return 0;
    }

    // Said before any frame is drawn, not after the first `from` of them.
    if (!print_coefficients && format != format_sha256 && format != format_gif) {
        struct stat status;
        if (stat(out_dir, &status) != 0)
            cannot_write(out_dir, std::strerror(errno));
        // stat succeeded, so errno holds no reason; ENOTDIR supplies the wording.
        if (!S_ISDIR(status.st_mode))
            cannot_write(out_dir, std::strerror(ENOTDIR));
    }

    if (taper_given) {
        if (!video_start())
            return 1;
        // Set before draw_frame so that the one frame uses them; screen is read only after it has
        // been drawn.
        taper = chosen_taper;
        bend = chosen_bend;
        draw_frame();
        put_frame(0, screen);
    } else {
        // Two hundredths of a second: the shortest delay that browsers keep as it is.
        if (format == format_gif && !gif_begin(out_dir, palette, scale, 2))
            cannot_write(out_dir, gif_error_text);
        if (!headless_run(first_frame + frame_count, frame_shown))
            return 1;
        // Has to follow the last gif_add_frame, and its failure counts as a failed write of the
        // whole file.
        if (format == format_gif && !gif_end())
            cannot_write(out_dir, gif_error_text);
    }
    flush_stdout();
    return 0;
}
