// morvale-frames: the demonstration's frames as files. Its main does what the program's main
// does (video_start, then wobble) on the headless host, so each frame is the one the window shows.

#include "frames/progress.h"
#include "frames/sha256.h"
#include "image/gif_file.h"
#include "image/new_file.h"
#include "image/png_file.h"
#ifdef MORVALE_WEBP
#include "image/webp_file.h"
#endif
#ifdef MORVALE_MP4
#include "image/mp4_output.h"
#endif
#include "morvale.h"
#include "picture/picture.h"
#include "cli/command_line.h"
#include "cli/morvale_frames_options.h"
#include "frames/headless.h"
#include "version.h"
#include "warp/draw_frame.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

enum output_format { format_raw, format_png, format_sha256, format_gif, format_webp, format_mp4 };

static const long most_frames = 1000000000;  // keeps from + count well inside a long
static const float largest_coefficient = 1000;  // keeps every texture coordinate inside an int

static long first_frame = 0;
static long frame_count = 1;
static output_format format = format_png;
static const char *out_dir = ".";  // for gif, the file
static bool out_is_file;           // one png frame to the file out_dir names, "-" for standard output
static int scale = 1;
static bool square_pixels;
static bool print_coefficients;
static bool taper_given, bend_given;
static float chosen_taper, chosen_bend;
static const char *texture_path;
static const char *palette_path;
static bool force;  // images onto a terminal too
static bool h264;  // an mp4 in H.264 4:2:0 rather than lossless VP9
static bool every_frame;  // a gif of every frame at 50 fps rather than one that keeps time

// The options' lines come from docs/options/morvale-frames.txt, with their manual page's.
static const char help_text[] =
    "Usage: morvale-frames [OPTION]...\n"
    "Writes frames of the demonstration, drawn by its own frame loop without a\n"
    "display; frame N is the N-th frame the loop draws, counting from 0.\n"
    "\n" MORVALE_FRAMES_HELP_HELP MORVALE_FRAMES_HELP_VERSION MORVALE_FRAMES_HELP_FROM MORVALE_FRAMES_HELP_COUNT
    MORVALE_FRAMES_HELP_FORMAT
#ifdef MORVALE_WEBP
    MORVALE_FRAMES_HELP_FORMAT_WEBP
#endif
#ifdef MORVALE_MP4
    MORVALE_FRAMES_HELP_FORMAT_MP4 MORVALE_FRAMES_HELP_H264
#endif
    MORVALE_FRAMES_HELP_EVERY_FRAME MORVALE_FRAMES_HELP_OUT MORVALE_FRAMES_HELP_SCALE
    MORVALE_FRAMES_HELP_SQUARE_PIXELS MORVALE_FRAMES_HELP_TAPER MORVALE_FRAMES_HELP_COEFFICIENTS
    MORVALE_FRAMES_HELP_TEXTURE MORVALE_FRAMES_HELP_PALETTE MORVALE_FRAMES_HELP_FORCE
    "\n"
    "A file appears under its name only once complete: a failed or interrupted run\n"
    "leaves no part of one; a name that is neither a regular file nor missing\n"
#ifdef _WIN32
    "(-, NUL, a device) is written in place. --from\n"
#else
    "(-, /dev/stdout, /dev/fd/N, a device, a pipe) is written in place. --from\n"
#endif
    "takes the same time for any N: from frame 9 on, the loop repeats every 80\n"
    "frames.\n"
    "\n"
    "Exit status: 0 when everything was written, 1 when something could not be,\n"
#ifdef _WIN32
    // Windows has no SIGPIPE: a write to a closed pipe fails as any other write.
    "2 for a bad option. A closed pipe is a write that could not be made: it\n"
    "ends with status 1 and says so.\n";
#else
    "2 for a bad option. A closed pipe ends it quietly, by SIGPIPE, as it ends\n"
    "other tools.\n";
#endif

// "-" as the messages name it.
static const char *shown_name(const char *path)
{
    return std::strcmp(path, "-") == 0 ? "standard output" : path;
}

[[noreturn]] static void cannot_write(const char *what, const char *why)
{
    progress_end();
    new_file_abandon();
    std::fprintf(stderr, "morvale-frames: cannot write %s: %s\n", shown_name(what), why);
    std::exit(1);
}

// Flushing after every line reports a full disk at once, with its errno.
static void flush_stdout()
{
    // ferror also catches a failure in an earlier printf, after which fflush may have nothing left
    // to write and so report success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        cannot_write("standard output", std::strerror(errno));
}

static bool is_link(const char *path)
{
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat status;
    return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
#endif
}

// Accepts plain decimal digits within the range and hands anything else to bad_usage.
static long whole_number(const char *option, const char *value, long least, long most)
{
    char *end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // strtol itself would skip leading blanks and take a sign, so the first character must be a
    // digit: that refuses " 5", "+5", "-1" and the empty string. The test of *end refuses "12x",
    // and errno catches numbers too large for a long, which strtol would otherwise turn into the
    // largest one.
    if (value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || number < least || number > most) {
        char message[128];
        std::snprintf(message, sizeof message, "%s takes a whole number from %ld to %ld, not", option, least, most);
        bad_usage(message, value);
    }
    return number;
}

// Takes decimal and hex floats, so a value printed by --coefficients can be given back and yields
// the same float.
static float coefficient(const char *option, const char *value)
{
    char *end = nullptr;
    const float number = std::strtof(value, &end);  // one rounding, straight to single precision
    // end == value means that nothing was read, as with an empty string. strtof also accepts "inf"
    // and "nan" and returns infinity on overflow, so isfinite has to refuse those; fabs alone
    // would let a NaN through, since every comparison with it is false.
    if (end == value || *end != '\0' || !std::isfinite(number) || std::fabs(number) > largest_coefficient)
        bad_usage((std::string(option) + " takes a number from -1000 to 1000, not").c_str(), value);
    return number;
}

// The command line into the settings above. A mistake ends the run with status 2, named as it
// was given (bad_option, bad_usage), an abbreviation that fits several options among them.
static void read_options(int argc, char **argv)
{
    enum {
        option_help = first_long_option, option_version, option_from, option_count, option_taper, option_bend,
        option_format, option_out, option_scale, option_square_pixels, option_coefficients, option_texture,
        option_palette, option_force, option_every_frame, option_h264
    };
    static const option options[] = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"from", required_argument, nullptr, option_from},
        {"count", required_argument, nullptr, option_count},
        {"taper", required_argument, nullptr, option_taper},
        {"bend", required_argument, nullptr, option_bend},
        {"format", required_argument, nullptr, option_format},
        {"out", required_argument, nullptr, option_out},
        {"scale", required_argument, nullptr, option_scale},
        {"square-pixels", no_argument, nullptr, option_square_pixels},
        {"coefficients", no_argument, nullptr, option_coefficients},
        {"texture", required_argument, nullptr, option_texture},
        {"palette", required_argument, nullptr, option_palette},
        {"force", no_argument, nullptr, option_force},
        {"every-frame", no_argument, nullptr, option_every_frame},
        {"h264", no_argument, nullptr, option_h264},
        {nullptr, 0, nullptr, 0},
    };
    static const char cannot_write_stdout[] = "cannot write standard output";
    bool from_given = false, count_given = false, format_given = false, out_given = false, scale_given = false;
    opterr = 0;  // the messages are ours, in one style
    int found;
    while ((found = getopt_long(argc, argv, ":h", options, nullptr)) != -1) {
        switch (found) {
        case 'h':
        case option_help:
            print_and_exit(help_text, cannot_write_stdout);
        case option_version:
            print_and_exit(MORVALE_VERSION_NOTICE("morvale-frames"), cannot_write_stdout);
        case option_from:
            first_frame = whole_number("--from", optarg, 0, most_frames);
            from_given = true;
            break;
        case option_count:
            frame_count = whole_number("--count", optarg, 1, most_frames);
            count_given = true;
            break;
        case option_taper:
            chosen_taper = coefficient("--taper", optarg);
            taper_given = true;
            break;
        case option_bend:
            chosen_bend = coefficient("--bend", optarg);
            bend_given = true;
            break;
        case option_format:
            if (std::strcmp(optarg, "raw") == 0)
                format = format_raw;
            else if (std::strcmp(optarg, "png") == 0)
                format = format_png;
            else if (std::strcmp(optarg, "sha256") == 0)
                format = format_sha256;
            else if (std::strcmp(optarg, "gif") == 0)
                format = format_gif;
            else if (std::strcmp(optarg, "webp") == 0)
                format = format_webp;
            else if (std::strcmp(optarg, "mp4") == 0)
                format = format_mp4;
            else
                bad_usage("--format takes raw, png, sha256, gif, webp or mp4, not", optarg);
#ifndef MORVALE_WEBP
            if (format == format_webp)
                bad_usage("this morvale-frames was built without WebP support");
#endif
#ifndef MORVALE_MP4
            if (format == format_mp4)
                bad_usage("this morvale-frames was built without MP4 support");
#endif
            format_given = true;
            break;
        case option_out:
            if (optarg[0] == '\0')
                bad_usage("--out takes a directory, or for gif a file, not", optarg);
            out_dir = optarg;
            out_given = true;
            break;
        case option_scale:
            scale = static_cast<int>(whole_number("--scale", optarg, 1, 16));
            scale_given = true;
            break;
        case option_square_pixels:
            square_pixels = true;
            break;
        case option_coefficients:
            print_coefficients = true;
            break;
        case option_texture:
            texture_path = optarg;
            break;
        case option_palette:
            palette_path = optarg;
            break;
        case option_force:
            force = true;
            break;
        case option_h264:
            h264 = true;
            break;
        case option_every_frame:
            every_frame = true;
            break;
        default:
            bad_option(found, argv, options);
        }
    }
    if (optind < argc)
        bad_usage("unexpected argument", argv[optind]);

    // Options that would be silently ignored are refused instead.
    const bool tables = texture_path || palette_path;
    const bool chosen = taper_given || bend_given;
    const bool frame_options = from_given || count_given || chosen || format_given || out_given ||
                               scale_given || square_pixels || print_coefficients;
    if (tables && frame_options)
        bad_usage("--texture and --palette write the tables only; they take no frame options");
    if (taper_given != bend_given)
        bad_usage("--taper and --bend go together");
    if (chosen && (from_given || count_given))
        bad_usage("--taper and --bend draw one frame of their own; they take no --from or --count");
    if (print_coefficients && (chosen || format_given || out_given || scale_given || square_pixels))
        bad_usage("--coefficients takes only --from and --count");
    if (scale_given && format != format_png && format != format_gif && format != format_webp &&
        format != format_mp4)
        bad_usage("--scale enlarges png, gif, webp or mp4 frames only");
    if (square_pixels && format != format_png && format != format_gif && format != format_webp &&
        format != format_mp4)
        bad_usage("--square-pixels makes png, gif, webp or mp4 files only");
    if (format == format_webp && !out_given)
        bad_usage("--format webp needs --out FILE");
    // The file's header holds its size, so it is written whole at the end, to a file.
    if (format == format_webp && std::strcmp(out_dir, "-") == 0)
        bad_usage("--format webp cannot go to standard output; give --out FILE");
    if (format == format_webp && chosen)
        bad_usage("--format webp animates the loop's frames; it takes no --taper or --bend");
    if (format == format_mp4 && !out_given)
        bad_usage("--format mp4 needs --out FILE");
    if (format == format_mp4 && chosen)
        bad_usage("--format mp4 animates the loop's frames; it takes no --taper or --bend");
    if (format == format_gif && !out_given)
        bad_usage("--format gif needs --out FILE");
    if (format == format_gif && chosen)
        bad_usage("--format gif animates the loop's frames; it takes no --taper or --bend");
    if (every_frame && format != format_gif)
        bad_usage("--every-frame is for --format gif");
    if (h264 && format != format_mp4)
        bad_usage("--h264 is for --format mp4");
    // 4:2:0 has one colour sample for each 2 x 2 pixels: they must lie in one frame pixel.
    if (h264 && !scale_given)
        scale = 2;
    if (h264 && (scale % 2 != 0 || square_pixels))
        bad_usage("--h264 needs an even --scale and the 5:6 pixels, so that colours stay in their pixels");
    // From frame 9 on, the two coefficients and their steps repeat every 80 frames.
    if ((format == format_gif || format == format_webp || format == format_mp4) && !from_given && !count_given) {
        first_frame = 9;
        frame_count = 80;
    }
    if (out_given && format == format_sha256)
        bad_usage("--format sha256 writes to standard output; it takes no --out");
    // One png frame may go to a file of its own: "-", a descriptor's name, a name that ends in
    // .png, one that is there and no directory (/dev/stdout) or a link to nothing yet.
    // Otherwise --out names the frames' directory.
    if (format == format_png && !print_coefficients && (chosen || frame_count == 1)) {
        const size_t length = std::strlen(out_dir);
        struct stat status;
        out_is_file = std::strcmp(out_dir, "-") == 0 || std::strncmp(out_dir, "/dev/fd/", 8) == 0 ||
                      (length > 4 && std::strcmp(out_dir + length - 4, ".png") == 0) ||
                      (stat(out_dir, &status) == 0 ? !S_ISDIR(status.st_mode) : is_link(out_dir));
    }
    if (out_given && std::strcmp(out_dir, "-") == 0 && !out_is_file && (format == format_png || format == format_raw))
        bad_usage(format == format_raw ? "--out - takes one png frame or a gif; raw frames go into a directory"
                                       : "--out - takes one png frame or a gif; several frames need a directory");
}

// Writes all bytes under the new_file functions, so that the name appears only once the contents
// are complete.
static void write_file(const char *path, const unsigned char *data, size_t size)
{
    const int file = new_file_begin(path);
    if (file < 0)
        cannot_write(path, std::strerror(errno));
    for (size_t written = 0; written < size;) {
        // write may take fewer bytes than asked. If it takes 4,096 of 64,000, the next round
        // starts at data + 4096 with 59,904 left.
        const ssize_t count = write(file, data + written, size - written);
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            cannot_write(path, std::strerror(errno));
        written += static_cast<size_t>(count);
    }
    // Some file systems report a failed write only at close, so the commit comes second and is
    // skipped when close fails.
    if (close(file) != 0 || !new_file_commit())
        cannot_write(path, std::strerror(errno));
}

// Pads the number to at least six digits: 9 gives frame-000009.png, while 1234567 keeps all seven.
// The largest number the options allow has ten digits, well within the buffer.
static std::string frame_path(long frame, const char *extension)
{
    char name[64];
    std::snprintf(name, sizeof name, "frame-%06ld.%s", frame, extension);
    return std::string(out_dir) + "/" + name;
}

static void print_sha256(long frame, const unsigned char *pixels)
{
    unsigned char digest[32];
    if (!sha256(pixels, 320 * 200, digest)) {
        std::fprintf(stderr, "morvale-frames: %s\n", sha256_unavailable);
        std::exit(1);
    }
    std::printf("%ld ", frame);
    // The digest's 32 bytes become 64 digits; the width of 2 keeps the leading zero of a byte such
    // as 0x0a.
    for (unsigned char byte : digest)
        std::printf("%02x", byte);
    std::putchar('\n');
    flush_stdout();
}

// A GIF keeps the VGA's time: its image j, on show from 2j/100 s, is the frame the schedule has
// on show then, floor(t x 125875/1796) after the first. At 50 images a second for 70.086 frames,
// each frame is one image at most. The images are as many as make the frames' time most nearly,
// so that a loop keeps its length: 57 of 2/100 s (1.140 s) for the 80 frames' 1.14145 s.
static long long gif_images_added;

static long long gif_frame_on_show(long long image)
{
    return image * 2 * 125875 / (100 * 1796);
}

static long long gif_images()
{
    const long long images = (static_cast<long long>(frame_count) * 1796 * 50 + 125875 / 2) / 125875;
    return images > 0 ? images : 1;
}

static void put_frame(long frame, const unsigned char *pixels)
{
    if (print_coefficients) {
        // The values this frame was drawn with: the loop advances them after show_frame.
        std::printf("%ld %a %a\n", frame, static_cast<double>(taper), static_cast<double>(bend));
        flush_stdout();
    } else if (format == format_sha256) {
        print_sha256(frame, pixels);
    } else if (format == format_gif) {
        const bool on_show = every_frame || (gif_images_added < gif_images() &&
                                             frame - first_frame == gif_frame_on_show(gif_images_added));
        if (on_show && !gif_add_frame(pixels))
            cannot_write(out_dir, gif_error_text);
        gif_images_added += on_show;
#ifdef MORVALE_WEBP
    } else if (format == format_webp) {
        if (!webp_add_frame(pixels))
            cannot_write(out_dir, webp_error_text);
#endif
#ifdef MORVALE_MP4
    } else if (format == format_mp4) {
        if (!mp4_add_frame(pixels))
            cannot_write(out_dir, mp4_error_text);
#endif
    } else if (format == format_raw) {
        write_file(frame_path(frame, "raw").c_str(), pixels, 320 * 200);
    } else {
        const std::string path = out_is_file ? out_dir : frame_path(frame, "png");
        if (!write_png(path.c_str(), pixels, palette, scale, square_pixels))
            cannot_write(path.c_str(), png_error_text);
    }
}

// As compressors do: an image is not poured onto a terminal unless asked for.
static void refuse_terminal(const char *path)
{
    if (force || !path)
        return;
    bool terminal = std::strcmp(path, "-") == 0 && isatty(1);
#ifndef _WIN32
    struct stat status;
    if (!terminal && stat(path, &status) == 0 && S_ISCHR(status.st_mode)) {
        const int file = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        terminal = file >= 0 && isatty(file);
        if (file >= 0)
            close(file);
    }
#endif
    if (terminal) {
        std::fprintf(stderr,
                     "morvale-frames: %s is a terminal: no image is written there; send it to a file or a pipe, "
                     "or add --force\n",
                     shown_name(path));
        std::exit(1);
    }
}

// The loop runs from the first frame whose state is that of --from, a frame in the first 89,
// and its frames are named as those they equal.
static long loop_first_frame;

static void frame_shown(long frame, const unsigned char *pixels)
{
    if (frame >= loop_first_frame) {
        put_frame(first_frame + (frame - loop_first_frame), pixels);
        progress_frame(frame - loop_first_frame + 1);
    }
}

int main(int argc, char **argv)
{
    program_name = "morvale-frames";
    read_options(argc, argv);
    new_file_remove_on_signals();

    if (texture_path || palette_path) {
        refuse_terminal(texture_path);
        refuse_terminal(palette_path);
        if (texture_path)
            write_file(texture_path, texture, sizeof texture);
        if (palette_path)
            write_file(palette_path, palette, sizeof palette);
        return 0;
    }

    // Said before any frame is drawn, not after the first `from` of them.
    if (!print_coefficients && format != format_sha256 && format != format_gif && format != format_webp &&
        format != format_mp4 && !out_is_file) {
        const std::string first_path = frame_path(first_frame, format == format_raw ? "raw" : "png");
        struct stat status;
        const int error = stat(out_dir, &status) != 0 ? errno : S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
        if (error != 0 && frame_count > 1) {
            std::fprintf(stderr, "morvale-frames: cannot write %ld frames into %s: %s; several frames need a directory\n",
                         frame_count, out_dir, std::strerror(error));
            std::exit(1);
        }
        if (error != 0)
            cannot_write(first_path.c_str(), std::strerror(error));
    }
    if (!print_coefficients &&
        (format == format_gif || format == format_webp || format == format_mp4 || out_is_file))
        refuse_terminal(out_dir);

    if (taper_given) {
        if (!video_start())
            return 1;
        draw_frame_with(chosen_taper, chosen_bend);
        put_frame(0, screen);
    } else {
        // Two hundredths of a second: the shortest delay that browsers keep as it is.
        if (format == format_gif && !gif_begin(out_dir, palette, scale, square_pixels, 2))
            cannot_write(out_dir, gif_error_text);
#ifdef MORVALE_WEBP
        if (format == format_webp && !webp_begin(out_dir, palette, scale, square_pixels))
            cannot_write(out_dir, webp_error_text);
#endif
#ifdef MORVALE_MP4
        if (format == format_mp4 && !mp4_begin(out_dir, palette, scale, square_pixels, h264))
            cannot_write(out_dir, mp4_error_text);
#endif
        loop_first_frame = same_state_frame(first_frame);
        // Not over the frames' own lines on the same terminal.
        const bool lines_on_terminal = isatty(STDOUT_FILENO) &&
            (print_coefficients || format == format_sha256 || std::strcmp(out_dir, "-") == 0);
        progress_begin(frame_count, !lines_on_terminal);
        headless_frames(loop_first_frame + frame_count, frame_shown);
        if (!video_start())
            return 1;
        wobble();
        if (format == format_gif && !gif_end())
            cannot_write(out_dir, gif_error_text);
#ifdef MORVALE_WEBP
        if (format == format_webp && !webp_end())
            cannot_write(out_dir, webp_error_text);
#endif
#ifdef MORVALE_MP4
        if (format == format_mp4 && !mp4_end())
            cannot_write(out_dir, mp4_error_text);
#endif
        progress_end();
    }
    flush_stdout();
    return 0;
}
