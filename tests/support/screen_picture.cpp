/*
 * Reads the X screen back through command-line tools and compares it with the 320 x 200 frames the
 * renderer draws. A screenshot becomes an rgb image, a window's geometry is narrowed to the 4:3
 * picture area inside it, and match scores one frame against that area; the expectations and
 * polling waits build on that score. An image whose rgb is empty stands for a failed capture.
 * match and lit_around index rgb without bounds checks, so their callers test for that first.
 */
#include "screen_picture.h"

#include "eventually.h"
#include "image/colour.h"
#include "picture/picture.h"
#include "headless_run.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>  // last: its macros (None, Bool, Status) would break the headers above

std::string shell(const std::string &command)
{
    int status = 0;
    std::string text = shell_output(command, &status);
    if (status != 0)
        ADD_FAILURE() << "failed: " << command;
    return text;
}

static unsigned long big_endian(const unsigned char *p)
{
    // The first byte is widened before the shift: as an int, a byte of 0x80 or more would run into
    // the sign bit.
    return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The whole screen, from xwd's dump: a big-endian header, the colour map, then the pixels in
// the server's byte order.
image screenshot()
{
    const std::string dump = shell("xwd -root -silent");
    image shot;
    const auto *bytes = reinterpret_cast<const unsigned char *>(dump.data());
    // The highest field read below is 19, which ends at byte 80, so this keeps the header reads
    // inside the dump.
    if (dump.size() < 100) {
        ADD_FAILURE() << "no screenshot";
        return shot;
    }
    auto field = [&](int i) { return big_endian(bytes + 4 * i); };
    shot.width = field(4);
    shot.height = field(5);
    const unsigned long byte_order = field(7), bits_per_pixel = field(11), bytes_per_line = field(12);
    const unsigned long masks[3] = {field(14), field(15), field(16)};
    // Field 0 is the header's own length and each colour map entry takes 12 bytes: 256 entries
    // push the pixels 3072 bytes further on.
    const size_t start = field(0) + 12 * field(19);
    const unsigned long bytes_per_pixel = bits_per_pixel / 8;
    // Keeps the loops below inside the dump. On this return width and height are already set, so
    // only the empty rgb tells that the capture failed.
    if ((bytes_per_pixel != 3 && bytes_per_pixel != 4) || dump.size() < start + bytes_per_line * shot.height) {
        ADD_FAILURE() << "unexpected screenshot: " << bits_per_pixel << " bits per pixel";
        return shot;
    }
    shot.rgb.resize(size_t(shot.width) * shot.height * 3);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            // Rows are stepped by bytes_per_line, not by width, because a row may end in padding.
            const unsigned char *p = bytes + start + y * bytes_per_line + bytes_per_pixel * x;
            unsigned long pixel = 0;
            // Nonzero byte_order means the most significant byte comes first: of four bytes, byte
            // 0 is then shifted by 24, otherwise by 0.
            for (unsigned long b = 0; b < bytes_per_pixel; ++b)
                pixel |= (unsigned long)p[b] << 8 * (byte_order ? bytes_per_pixel - 1 - b : b);
            // Shifting by the mask's trailing zeros brings the component down to 0..255: mask
            // 0xff0000 takes 0x12 out of 0x123456.
            for (int c = 0; c < 3; ++c)
                shot.rgb[(size_t(y) * shot.width + x) * 3 + c] = (pixel & masks[c]) >> std::countr_zero(masks[c]);
        }
    return shot;
}


// The window's place on the screen, from xdotool.
rectangle window_geometry(const std::string &id)
{
    const std::string text = shell("xdotool getwindowgeometry --shell " + id);
    auto value = [&](const char *name) {
        // The newline ties the name to the start of a line; the 2 added below skips it and the
        // equals sign. A missing name gives -1.
        const size_t at = text.find(std::string("\n") + name + "=");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name) + 2);
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

rectangle window_place(const std::string &id)
{
    const std::string text = shell("xwininfo -id " + id);
    auto value = [&](const char *name) {
        const size_t at = text.find(name);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name));
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// The share of the frame's pixels that show their colour at one point of their place in `area`:
// (0.5, 0.5) is its centre, (0, 0) its top left corner.
double match(const image &shot, const rectangle &area, const std::vector<unsigned char> &frame,
                    double across, double down)
{
    int matching = 0;
    for (int j = 0; j < 200; ++j)
        for (int i = 0; i < 320; ++i) {
            // In an area 1600 wide, i = 2 at 0.5 gives 12.5, so column 12, the middle of columns
            // 10 to 14.
            const int x = area.x + int(std::floor((i + across) * area.width / 320));
            const int y = area.y + int(std::floor((j + down) * area.height / 200));
            const unsigned char *seen = &shot.rgb[(size_t(y) * shot.width + x) * 3];
            const unsigned char *drawn = &frame[(j * 320 + i) * 3];
            matching += seen[0] == drawn[0] && seen[1] == drawn[1] && seen[2] == drawn[2];
        }
    return matching / 64000.0;
}

// The 4:3 area in the middle of the window that the frame fills.
rectangle picture_area(const rectangle &window)
{
    // Full width is tried first. A 1000 x 600 window would need a height of 750, so it gets 800 x
    // 600 instead, with 100 columns left on each side.
    rectangle area{0, 0, window.width, window.width * 3 / 4};
    if (area.height > window.height)
        area = {0, 0, window.height * 4 / 3, window.height};
    area.x = window.x + (window.width - area.width) / 2;
    area.y = window.y + (window.height - area.height) / 2;
    return area;
}

// The screen must show one of the renderer's frames, and no other frame nor a blank screen may
// pass for it; sharply, so that each pixel has its exact colour away from its edges too (a
// plain smooth scale blends neighbours there).
void expect_a_rendered_frame(const image &shot, const rectangle &area, const std::vector<std::vector<unsigned char>> &frames)
{
    ASSERT_FALSE(shot.rgb.empty());
    ASSERT_GE(area.x, 0);
    ASSERT_LE(area.x + area.width, shot.width);
    ASSERT_LE(area.y + area.height, shot.height);
    std::vector<double> scores;
    for (const auto &frame : frames)
        scores.push_back(match(shot, area, frame));
    // The first of equal scores wins; frames must not be empty, as scores[best] is read next.
    const size_t best = std::max_element(scores.begin(), scores.end()) - scores.begin();
    EXPECT_GE(scores[best], 0.95) << "best frame " << best;
    // In a block of 5 x 6 screen pixels these land on column 1, row 1 and column 3, row 4, both
    // clear of the block's edges.
    for (const double inside : {0.3, 0.7})
        EXPECT_GE(match(shot, area, frames[best], inside, inside), 0.95) << "blurred at " << inside;
    // Some frames differ from others in only a few pixels; those that differ in many must not match.
    for (size_t other = 0; other < frames.size(); ++other) {
        int differing = 0;
        for (int i = 0; i < 64000 * 3; i += 3)
            differing += std::memcmp(&frames[best][i], &frames[other][i], 3) != 0;
        // A tenth of the frame. With the best frame at 95 percent or more, such a frame can agree
        // on less than 90 percent, plus the 5 that the best one missed.
        if (differing > 6400) {
            EXPECT_LT(scores[other], 0.95) << "frame " << other << " passes for frame " << best;
        }
    }
    EXPECT_LT(match(shot, area, std::vector<unsigned char>(64000 * 3, 0)), 0.5) << "blank";
}

int lit_around(const image &shot, const rectangle &window, const rectangle &area, int *outside)
{
    int lit = 0;
    *outside = 0;
    for (int y = window.y; y < window.y + window.height; y += 3)
        for (int x = window.x; x < window.x + window.width; x += 3) {
            if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height)
                continue;
            // The window must lie wholly on the screen for this index to hold.
            const unsigned char *p = &shot.rgb[(size_t(y) * shot.width + x) * 3];
            lit += p[0] || p[1] || p[2];
            ++*outside;
        }
    return lit;
}

void expect_black_around(const image &shot, const rectangle &window, const rectangle &area)
{
    ASSERT_FALSE(shot.rgb.empty());
    int outside = 0;
    const int lit = lit_around(shot, window, area, &outside);
    // A window that is exactly 4:3 has nothing around its picture, and the check for black would
    // then pass without testing a point.
    EXPECT_GT(outside, 0);
    EXPECT_EQ(lit, 0) << "of " << outside << " points around the picture";
}

const std::vector<std::vector<unsigned char>> &rendered_frames()
{
    static std::vector<std::vector<unsigned char>> frames;
    // Drawn on the first call and kept, so that polling does not render the frames again and the
    // returned reference stays valid.
    if (frames.empty()) {
        headless_run(64, [](long, const unsigned char *pixels) {
            std::vector<unsigned char> rgb(320 * 200 * 3);
            for (int i = 0; i < 320 * 200; ++i)
                for (int c = 0; c < 3; ++c)
                    rgb[3 * i + c] = dac_to_8bit(palette[3 * pixels[i] + c]);
            frames.push_back(rgb);
        });
    }
    return frames;
}

double best_match(const image &shot, const rectangle &area)
{
    // Scores 0 without adding a failure, so a wait can go on while the window is still partly off
    // the screen.
    if (shot.rgb.empty() || area.x < 0 || area.y < 0 || area.x + area.width > shot.width ||
        area.y + area.height > shot.height)
        return 0;
    double best = 0;
    for (const auto &frame : rendered_frames())
        best = std::max(best, match(shot, area, frame));
    return best;
}

image awaited_screen(const rectangle &area, const rectangle *window)
{
    image shot;
    // The outcome of the wait is dropped: after a timeout the caller gets the last screenshot and
    // must check it. best_match comes first because its 0 for an empty image keeps lit_around from
    // indexing one.
    eventually([&] {
        shot = screenshot();
        int outside = 0;
        return best_match(shot, area) >= 0.95 && (!window || lit_around(shot, *window, area, &outside) == 0);
    });
    return shot;
}

rectangle awaited_window(const std::string &id, const rectangle &wanted, rectangle (*where)(const std::string &id))
{
    rectangle now{};
    EXPECT_TRUE(eventually([&] {
        now = where(id);
        // A wanted.x of -1 leaves y unchecked too.
        return now.width == wanted.width && now.height == wanted.height &&
               (wanted.x == -1 || (now.x == wanted.x && now.y == wanted.y));
    })) << "the window is " << now.width << " x " << now.height << " at " << now.x << ", " << now.y;
    return now;
}

image read_png_rgb(const std::string &path)
{
    image decoded;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << path << ": " << png.message;
        return decoded;
    }
    // Set between the two read calls: PNG_IMAGE_SIZE depends on it, and the second call converts
    // the pixels to it.
    png.format = PNG_FORMAT_RGB;
    decoded.width = png.width;
    decoded.height = png.height;
    decoded.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, decoded.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << png.message;
    return decoded;
}

std::vector<unsigned char> frame_of_screenshot(const image &saved)
{
    // Also catches an image that read_png_rgb could not open, whose size is 0 x 0.
    if (saved.width != 1600 || saved.height != 1200) {
        ADD_FAILURE() << "a screenshot of " << saved.width << " x " << saved.height << ", not 1600 x 1200";
        return {};
    }
    std::vector<unsigned char> frame(320 * 200 * 3);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            for (int c = 0; c < 3; ++c) {
                const unsigned char value = saved.rgb[(static_cast<size_t>(y) * 1600 + x) * 3 + c];
                unsigned char &pixel = frame[(static_cast<size_t>(y / 6) * 320 + x / 5) * 3 + c];
                // Row order reaches a block's top left pixel before its others, so that one sets
                // the colour and the rest are compared with it: (7, 13) is checked against (5,
                // 12).
                if (y % 6 == 0 && x % 5 == 0)
                    pixel = value;
                else if (pixel != value) {
                    ADD_FAILURE() << "frame pixel (" << x / 5 << ", " << y / 6 << ") is not one colour over its 5 x 6";
                    return {};
                }
            }
    return frame;
}

void close_window(const std::string &id)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent close{};
    close.xclient.type = ClientMessage;
    // The id is parsed as decimal, the form xdotool prints.
    close.xclient.window = std::stoul(id);
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
    // Closing the connection also flushes the event, which may still be waiting in Xlib's output
    // buffer.
    XCloseDisplay(display);
}
