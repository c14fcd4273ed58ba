#pragma once

// What the program asks the terminal at the start, what the answers say, and the way of drawing
// chosen from them. Every question ends with a request for the primary device attributes, which
// every terminal answers, so that its answer ends the wait.

#include <string>

enum class picture_mode { chosen_by_answers, cells_256, cells_24bit, sixel, kitty };

struct terminal_answers {
    bool attributes = false;        // the device attributes came
    bool kitty_images = false;      // the kitty graphics query was answered OK, exactly
    bool kitty_shared_memory = false;  // and the one through shared memory (on this machine)
    bool sixel = false;             // the device attributes list 4 (a parameter, not a sub-parameter)
    int cell_width = 0;             // a cell's size in pixels, from CSI 16 t; 0 when not told
    int cell_height = 0;
    int colour_registers = 0;       // XTSMGRAPHICS; 0 when not told
    int sixel_width = 0;            // the largest sixel image; 0 when not told
    int sixel_height = 0;
    int truecolour = -1;            // a 24-bit colour read back: 1 as set, 0 not, -1 no answer
    bool terminfo_24bit = false;    // the terminfo entry says RGB or Tc (not an answer: set by the host)
    std::string version;            // XTVERSION's text, such as "XTerm(379)"; "" when not told
    int terminal_kind = -1;         // the secondary device attributes' first and second numbers:
    int terminal_version = -1;      // xterm 41 and its patch, kitty 1 and 4000, -1 when not told
};

// Kitty graphics, the name and version (XTVERSION and the secondary device attributes), and
// where the window-size ioctl gives no pixels, the cell size.
std::string first_questions(bool ask_cell_size);

// For a terminal without kitty graphics: with sixel, the colour registers and the largest image
// the terminal allows (its maximum: the image allowed now is xterm's window, which a resize
// changes, and the picture keeps within the window itself); and whether a 24-bit colour set is
// read back as set, then reset.
std::string second_questions(const terminal_answers &answers);

// Non-zero once bytes[0..length) hold the device attributes' answer, the last one awaited.
bool answers_complete(const unsigned char *bytes, int length);

// Adds to `answers` what the replies among bytes[0..length) say; keys between them are passed by.
void read_answers(const unsigned char *bytes, int length, terminal_answers &answers);

// The mode for these answers: `wanted` unless that is chosen_by_answers; else kitty graphics
// where answered, unless the terminal is known to show sixel faster and sixel can be had; else
// sixel where listed, the cell size known and 256 registers there; else 24-bit colour where
// read back, or where the terminfo entry or COLORTERM says so (colour_term may be null) and no
// colour read back says otherwise; else 256.
picture_mode choose_mode(const terminal_answers &answers, picture_mode wanted, const char *colour_term);

// How a terminal turns a sixel colour's percentage into 8 bits: xterm as ((p * 65535) / 100) >> 8,
// the others as p * 255 / 100, truncated.
bool sixel_rounds_as_xterm(const terminal_answers &answers);

// Konsole, by its secondary device attributes (1;115;0): it answers the kitty graphics query
// but shows only about 24 frames a second that way, and 37 as sixel.
bool shows_sixel_faster(const terminal_answers &answers);

// Whether the terminal said it shows `mode`: kitty graphics answered OK, sixel listed, 24-bit
// colour read back, in its terminfo entry or in COLORTERM (colour_term may be null); 256
// colours always.
bool terminal_offers(const terminal_answers &answers, picture_mode mode, const char *colour_term);
