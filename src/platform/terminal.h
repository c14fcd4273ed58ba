#pragma once

// The pieces of the terminal host that can be tested apart from a real terminal: the key
// reader, the half-block picture and the image protocol.

#include <cstddef>
#include <string>

// --- Keys (terminal_keys.cpp) ---

// The length of the first keystroke in bytes[0..length): a byte, a UTF-8 character, an escape
// sequence (CSI, SS3 + one byte, Esc + one character for Alt), or a terminal's reply (DA1, kitty
// graphics). 0 while it may still be incomplete; when no more bytes are coming (more_may_come
// false), whatever has arrived of it counts as one keystroke.
int keystroke_length(const unsigned char *bytes, int length, bool more_may_come);

// Non-zero when the keystroke is a terminal's answer to a query, which no key sends.
int is_terminal_reply(const unsigned char *bytes, int length);

// An Esc, or the start of a sequence, with nothing after it for this long counts as it stands.
extern int key_escape_timeout_ms;

// Starts reading keystrokes from fd (a terminal, or a pipe in tests). With drop_replies, the
// answers to queries that arrive late are thrown away instead of being counted as keystrokes.
void key_input_open(int fd, bool drop_replies);

// Reads, a byte at a time, only as much as the first keystroke needs, so that what follows stays
// in the terminal's queue for whatever runs next. Non-zero when a keystroke (or the end of the
// input) is there; the keystroke stays.
int key_input_waiting();

// Removes the first keystroke and copies up to `capacity` of its bytes to `out` (may be null);
// returns its length, 0 if none was waiting.
int key_input_take(unsigned char *out, int capacity);

// Non-zero once the input has ended or failed (the terminal hung up).
int key_input_ended();

// Reads bytes as they come for up to timeout_ms, keeping them for the keystrokes, until the
// bytes held end with an answer for which `complete` says yes. Returns the bytes held.
const unsigned char *key_input_collect(int timeout_ms, bool (*complete)(const unsigned char *, int), int *length);

// Removes every complete terminal reply from the bytes held; keystrokes around them stay.
void key_input_drop_replies();

// --- Half-block picture (terminal_picture.cpp) ---

// The largest 4:3 area that fits the terminal, with a cell taken as 1 wide and 2 tall.
void picture_area(int columns, int rows, int *area_columns, int *area_rows);

// Sets the terminal size and forgets what is on the screen: the next frame is drawn in full.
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

// --- Image protocol (terminal_image.cpp) ---

// Appends the frame as a kitty graphics image, 320 x 200 RGB pixels stretched over the area of
// area_columns x area_rows cells at (left, top), counted from 0, replacing the last frame's image.
void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out);

// Removes the image from the screen.
extern const char kitty_delete[];
