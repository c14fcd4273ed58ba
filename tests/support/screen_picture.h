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

// The whole screen, 8-bit red, green, blue.
image screenshot();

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
