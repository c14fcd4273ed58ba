#pragma once

// The screen of a test's X server read back (xwd) and compared with the frames a program
// should show there: for the tests of the Linux window and of the Windows one under Wine.

#include <string>
#include <vector>

struct image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct rectangle {
    int x, y, width, height;
};

// A shell command's standard output; a command that fails fails the test.
std::string shell(const std::string &command);

// The whole screen, 8-bit red, green, blue.
image screenshot();

// The frames the renderer draws, 0 onwards, as the screen shows them: 8-bit red, green, blue.
// Drawn by the headless host, which the test links with the core.
const std::vector<std::vector<unsigned char>> &rendered_frames();

// The best share of matching pixels that any of the rendered frames has in `area`; 0 where the
// area is not all on the screen.
double best_match(const image &shot, const rectangle &area);

// Screenshots until one shows a rendered frame in `area`, black around it where `window` is
// given; returns the last one taken.
image awaited_screen(const rectangle &area, const rectangle *window = nullptr);

// Waits until `where` (window_geometry or window_place) gives the window this size, and this
// place unless wanted.x is -1; returns the last it gave.
rectangle awaited_window(const std::string &id, const rectangle &wanted, rectangle (*where)(const std::string &id));

// A PNG file as 8-bit red, green, blue; one that libpng cannot read fails the test.
image read_png_rgb(const std::string &path);

// A window's F12 screenshot taken back to its 320 x 200 frame (rgb, row by row): it must be
// 1600 x 1200, 4:3 with square pixels, each frame pixel one colour over its block of 5 x 6.
// Empty, with a failure added, where it is not.
std::vector<unsigned char> frame_of_screenshot(const image &saved);

// Asks the window to close as a window manager does: WM_DELETE_WINDOW.
void close_window(const std::string &id);

// The window's place on the screen, from xdotool.
rectangle window_geometry(const std::string &id);

// The same from xwininfo, whose place is the window's own also where a window manager has
// framed it (xdotool's is then off by the frame).
rectangle window_place(const std::string &id);

// The share of the frame's pixels (8-bit red, green, blue) that show their colour at one point
// of their place in `area`: (0.5, 0.5) is its centre, (0, 0) its top left corner.
double match(const image &shot, const rectangle &area, const std::vector<unsigned char> &frame,
             double across = 0.5, double down = 0.5);

// The 4:3 area in the middle of the window that the frame fills.
rectangle picture_area(const rectangle &window);

// The screen must show one of `frames` in `area`, sharply, and no other frame nor a blank
// screen may pass for it.
void expect_a_rendered_frame(const image &shot, const rectangle &area,
                             const std::vector<std::vector<unsigned char>> &frames);

// Of the points in the window outside the picture, every third across and down, how many are
// lit; *outside says how many there are.
int lit_around(const image &shot, const rectangle &window, const rectangle &area, int *outside);

// Everything in the window outside the picture is black.
void expect_black_around(const image &shot, const rectangle &window, const rectangle &area);
