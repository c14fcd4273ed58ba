#pragma once

// The frame as half-block cells: two pixels of the picture's area in each character cell.

#include <string>

// A cell's width and height in pixels (or in proportion), 1 x 2 until told.
void picture_cell_shape(int width, int height);

// The largest 4:3 area that fits the terminal, in cells of that shape, to the nearest cell.
void picture_area(int columns, int rows, int *area_columns, int *area_rows);

// Sets the terminal size and forgets what is on the screen: the next frame is drawn in full.
// The area is the largest 4:3 within the terminal and within 640 x 200 cells.
void picture_fit(int columns, int rows);

// Where the area lies on the terminal, in cells counted from 0.
void picture_place(int *left, int *top, int *columns, int *rows);

// Each cell's upper and lower colour as 0xRRGGBB: the frame (320 x 200 palette indices, rgb
// holding 256 8-bit red, green, blue triples) averaged over the area the half cell covers. The
// arrays hold area_columns x area_rows cells, row by row.
void picture_cells(const unsigned char *frame, const unsigned char *rgb, unsigned *upper, unsigned *lower);

// The index of the 256-colour palette's 6 x 6 x 6 cube or of its greys (cube and ramp) that
// shows rgb at half cell (x, y) of the screen, ordered-dithered: each half cell has a threshold
// of its own, so that a colour that lies between two of the palette comes out as a fixed
// pattern of both whose mean is that colour.
int dithered_256(unsigned rgb, int x, int y);

// In 24-bit colour a half cell may show a colour other than its own (the exact mean) within a
// CIELAB delta E (1976): one already set for the cells before it, within picture_close_enough,
// or the one it already shows, within picture_still_enough, so that it is not sent at all.
extern float picture_close_enough;
extern float picture_still_enough;

// Appends the bytes that bring the screen from the last frame to this one, in synchronized
// output: only the cells that changed (in 24-bit colour, by more than picture_still_enough).
// A full redraw after picture_fit or picture_forget.
void picture_frame(const unsigned char *frame, const unsigned char *rgb, bool truecolour, std::string &out);

// The next frame is drawn in full, on a cleared screen.
void picture_forget();

// What the screen holds since the last picture_frame, cell by cell as picture_cells gives them:
// 0xRRGGBB in 24-bit colour, a palette index in 256 colours.
void picture_shown(unsigned *upper, unsigned *lower);
