/*
 * Builds the escape sequences that question the terminal, reads the replies into a
 * terminal_answers and picks the drawing mode from it. The second round of questions depends on
 * the first round's answers, so those must be read before it is built. Incoming bytes are cut into
 * keystrokes and replies; each reply is put in 7-bit form, then told apart by its first bytes and,
 * for control sequences, its last. Reading only adds to the structure and keeps nothing here
 * between calls, so both rounds can fill the same one. The choice of mode afterwards uses the
 * stored fields alone.
 */
#include "platform/terminal/queries.h"
#include "platform/terminal/keys.h"

#include <cstring>
#include <vector>

// A one-pixel image sent inline, with a=q so that it is only asked about. The id 31 comes back in
// the reply, where read_answer looks for it.
static const char kitty_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
static const char attributes_query[] = "\x1b[c";

std::string first_questions(bool ask_cell_size)
{
    std::string out = kitty_query;
    if (ask_cell_size)
        out += "\x1b[16t";
    out += "\x1b[>0q\x1b[>c";
    out += attributes_query;
    return out;
}

std::string second_questions(const terminal_answers &answers)
{
    std::string out;
    // Known from the device attributes of the first round.
    if (answers.sixel)
        out += "\x1b[?1;1;0S\x1b[?2;4;0S";  // the registers, the largest image ever allowed
    // Sets the foreground to 1, 2, 3, asks for the current SGR (DECRQSS), then resets it so that
    // the test colour does not stay on.
    out += "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    out += attributes_query;
    return out;
}

// An answer in its 7-bit form: a terminal may send C1 controls (CSI, DCS, OSC, APC, ST) as
// single 8-bit bytes.
static std::string seven_bit(const unsigned char *bytes, int length)
{
    // Each 7-bit form is ESC and the 8-bit byte less 0x40: 0x9B - 0x40 = 0x5B, '['.
    static const char introducers[][2] = {{'\x9B', '['}, {'\x90', 'P'}, {'\x9D', ']'},
                                          {'\x9F', '_'}, {'\x9E', '^'}, {'\x98', 'X'}};
    // The table holds plain char, so the bytes are compared as plain char too; 0x9B would not
    // equal '\x9B' where char is signed.
    const char *text = reinterpret_cast<const char *>(bytes);
    for (const auto &introducer : introducers)
        if (length > 0 && text[0] == introducer[0]) {
            std::string out = "\x1b";
            out += introducer[1];
            // Only strings end in ST; a CSI sequence ends in its own final byte, which must be
            // kept.
            const bool eight_bit_end = introducer[1] != '[' && length > 1 && bytes[length - 1] == 0x9C;
            out.append(text + 1, static_cast<size_t>(length - 1 - (eight_bit_end ? 1 : 0)));
            if (eight_bit_end)
                out += "\x1b\\";
            return out;
        }
    return std::string(text, static_cast<size_t>(length));
}

// The parameters of a control sequence, split at ';' as ECMA-48 defines them: each one's value
// (-1 when empty), its sub-parameters after ':' passed over. Empty when a byte is no parameter's.
static std::vector<int> parameters(const std::string &text, size_t from, size_t to)
{
    std::vector<int> out;
    int value = -1;
    bool in_sub_parameter = false;
    for (size_t at = from; at < to; ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            if (!in_sub_parameter) {
                // The first digit replaces the -1 of an empty parameter. The cap below keeps the
                // next step within int, at 1000009 at most.
                value = (value < 0 ? 0 : value) * 10 + (c - '0');
                if (value > 100000)
                    value = 100000;
            }
        } else if (c == ':') {
            // Digits are ignored from here to the next ';', so "4:1;6" gives 4 and 6.
            in_sub_parameter = true;
        } else if (c == ';') {
            out.push_back(value);
            value = -1;
            in_sub_parameter = false;
        } else {
            return {};
        }
    }
    // The last parameter has no ';' after it. An empty range therefore gives a single -1, and an
    // empty result means a bad byte and nothing else.
    out.push_back(value);
    return out;
}

static bool starts(const std::string &text, const char *beginning)
{
    return text.compare(0, std::strlen(beginning), beginning) == 0;
}

static bool ends(const std::string &text, const char *end)
{
    const size_t length = std::strlen(end);
    // The size is checked first, for the unsigned subtraction would wrap on a shorter text.
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

// A control string's text, between its introducer (of `start` bytes) and its terminator.
static bool string_text(const std::string &answer, size_t start, std::string &text)
{
    size_t end;
    if (ends(answer, "\x1b\\"))
        end = answer.size() - 2;
    else if (ends(answer, "\x07"))
        end = answer.size() - 1;
    else
        return false;
    // Keeps the length below from wrapping. An empty text, where end equals start, is accepted.
    if (end < start)
        return false;
    text = answer.substr(start, end - start);
    return true;
}

bool answers_complete(const unsigned char *bytes, int length)
{
    for (int at = 0; at < length;) {
        const int keystroke = keystroke_length(bytes + at, length - at, true);
        // The bytes stop inside a sequence: more must come before it can be judged.
        if (keystroke == 0)
            return false;
        if (is_terminal_reply(bytes + at, keystroke)) {
            const std::string answer = seven_bit(bytes + at, keystroke);
            // The secondary attributes' answer also ends in 'c', but begins with "\x1b[>", so it
            // does not end the wait early.
            if (starts(answer, "\x1b[?") && ends(answer, "c"))
                return true;
        }
        at += keystroke;
    }
    return false;
}

// An SGR's numbers, its sub-parameters (38:2::1:2:3) among them, each empty one -1; empty when
// a byte is no parameter's.
static std::vector<int> colour_numbers(const std::string &text, size_t to)
{
    // Unlike in parameters(), ':' separates as ';' does: "38:2::1:2:3" gives 38, 2, -1, 1, 2, 3.
    std::vector<int> out;
    int value = -1;
    for (size_t at = 0; at < to; ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 100000)
                value = 100000;
        } else if (c == ';' || c == ':') {
            out.push_back(value);
            value = -1;
        } else {
            return {};
        }
    }
    out.push_back(value);
    return out;
}

// The SGR read back: 24-bit red 1, green 2, blue 3, written with ';' or ':', with or without
// the colour space's place. A terminal that keeps only 256 colours answers another colour.
static bool shows_colour_set(const std::vector<int> &parameters)
{
    auto are_1_2_3 = [&](size_t at) {
        return at + 2 < parameters.size() && parameters[at] == 1 && parameters[at + 1] == 2 && parameters[at + 2] == 3;
    };
    // Other attributes may stand before the colour, as in "0;38;2;1;2;3". The numbers follow at i
    // + 2, or at i + 3 where the colour space has a place, even an empty one.
    for (size_t i = 0; i + 1 < parameters.size(); ++i)
        if (parameters[i] == 38 && parameters[i + 1] == 2 && (are_1_2_3(i + 2) || are_1_2_3(i + 3)))
            return true;
    return false;
}

// kitty's answer to the query of an image (31, or 32 through shared memory): its keys (the
// image's among them), then exactly "OK".
static bool kitty_says_ok(const std::string &text, const char *image_key)
{
    const size_t message = text.find(';');
    if (message == std::string::npos || text.compare(message + 1, std::string::npos, "OK") != 0)
        return false;
    for (size_t key = 0; key < message;) {  // keys separated by ','
        size_t key_end = text.find(',', key);
        if (key_end == std::string::npos || key_end > message)
            key_end = message;
        // The whole key is compared, so "i=311" does not pass for "i=31".
        if (text.compare(key, key_end - key, image_key) == 0)
            return true;
        key = key_end + 1;
    }
    return false;
}

static void read_answer(const unsigned char *bytes, int length, terminal_answers &answers)
{
    const std::string answer = seven_bit(bytes, length);
    // Needs a reply of at least one byte; size() - 1 would wrap on an empty one.
    const size_t last = answer.size() - 1;
    std::string text;
    if (starts(answer, "\x1b_G")) {
        if (string_text(answer, 3, text) && kitty_says_ok(text, "i=31"))
            answers.kitty_images = true;
        if (string_text(answer, 3, text) && kitty_says_ok(text, "i=32"))
            answers.kitty_shared_memory = true;
    } else if (starts(answer, "\x1b[?") && answer[last] == 'c') {
        const std::vector<int> values = parameters(answer, 3, last);
        if (values.empty())
            return;
        answers.attributes = true;
        // The first value is the terminal's class, not a feature: "\x1b[?62;4;6c" lists sixel,
        // "\x1b[?4c" does not.
        for (size_t i = 1; i < values.size(); ++i)
            if (values[i] == 4)
                answers.sixel = true;
    } else if (starts(answer, "\x1b[?") && answer[last] == 'S') {
        // Item ; status 0 (success) ; values. Anything else, such as mlterm's "1;3;0", is no answer.
        const std::vector<int> values = parameters(answer, 3, last);
        // "\x1b[?1;0;256S" gives 256 registers.
        if (values.size() == 3 && values[0] == 1 && values[1] == 0 && values[2] > 0)
            answers.colour_registers = values[2];
        if (values.size() == 4 && values[0] == 2 && values[1] == 0 && values[2] > 0 && values[3] > 0) {
            answers.sixel_width = values[2];
            answers.sixel_height = values[3];
        }
    } else if (starts(answer, "\x1b[>") && answer[last] == 'c') {
        const std::vector<int> values = parameters(answer, 3, last);
        // "\x1b[>1;115;0c" gives kind 1 and version 115, the pair shows_sixel_faster looks for.
        if (values.size() >= 2 && values[0] >= 0 && values[1] >= 0) {
            answers.terminal_kind = values[0];
            answers.terminal_version = values[1];
        }
    } else if (starts(answer, "\x1b[6;") && answer[last] == 't') {
        // Read from offset 2, so the leading 6 is values[0]. Height comes before width:
        // "\x1b[6;20;10t" is a cell 10 wide and 20 high.
        const std::vector<int> values = parameters(answer, 2, last);
        if (values.size() == 3 && values[1] > 0 && values[2] > 0) {
            answers.cell_height = values[1];
            answers.cell_width = values[2];
        }
    } else if (starts(answer, "\x1bP>|")) {
        if (string_text(answer, 4, text))
            answers.version = text;
    } else if (starts(answer, "\x1bP1$r")) {
        if (string_text(answer, 5, text) && ends(text, "m")) {
            // The final 'm' is left out, as colour_numbers would reject it. Another colour read
            // back gives 0, not the -1 of no answer, and choose_mode treats the two differently.
            answers.truecolour = shows_colour_set(colour_numbers(text, text.size() - 1)) ? 1 : 0;
        }
    } else if (starts(answer, "\x1bP0$r")) {
        answers.truecolour = 0;  // the request was not understood
    }
}

void read_answers(const unsigned char *bytes, int length, terminal_answers &answers)
{
    for (int at = 0; at < length;) {
        int keystroke = keystroke_length(bytes + at, length - at, true);
        // No more bytes are awaited here, so a sequence left unfinished at the end is measured as
        // it stands. The loop moves on only by a length above 0.
        if (keystroke == 0)
            keystroke = keystroke_length(bytes + at, length - at, false);
        if (is_terminal_reply(bytes + at, keystroke))
            read_answer(bytes + at, keystroke, answers);
        at += keystroke;
    }
}

picture_mode choose_mode(const terminal_answers &answers, picture_mode wanted, const char *colour_term)
{
    if (wanted != picture_mode::chosen_by_answers)
        return wanted;
    // Sixel needs the cells' size in pixels to fit the picture, and 256 registers.
    const bool sixel_fits = answers.sixel && answers.cell_width > 0 && answers.cell_height > 0 &&
                            (answers.colour_registers == 0 || answers.colour_registers >= 256);
    // Where sixel is faster but does not fit, for want of a cell size for instance, kitty graphics
    // are still used.
    if (answers.kitty_images && !(sixel_fits && shows_sixel_faster(answers)))
        return picture_mode::kitty;
    if (sixel_fits)
        return picture_mode::sixel;
    // The terminfo entry counts only where no colour was read back (-1); a 0 overrules it.
    if (answers.truecolour == 1 || (answers.truecolour == -1 && answers.terminfo_24bit))
        return picture_mode::cells_24bit;
    if (colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0))
        return picture_mode::cells_24bit;
    return picture_mode::cells_256;
}

bool shows_sixel_faster(const terminal_answers &answers)
{
    return answers.terminal_kind == 1 && answers.terminal_version == 115;
}

bool sixel_rounds_as_xterm(const terminal_answers &answers)
{
    // An empty version compares unequal, so a terminal that told none gets the other rounding.
    return answers.version.compare(0, 6, "XTerm(") == 0;
}

bool terminal_offers(const terminal_answers &answers, picture_mode mode, const char *colour_term)
{
    switch (mode) {
    case picture_mode::kitty:
        return answers.kitty_images;
    case picture_mode::sixel:
        // Looser than choose_mode: the cell size and the registers are not looked at, only whether
        // the terminal listed sixel.
        return answers.sixel;
    case picture_mode::cells_24bit:
        return answers.truecolour == 1 || (answers.truecolour == -1 && answers.terminfo_24bit) ||
               (colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0));
    // 256 colours, and chosen_by_answers, which names no picture to be refused.
    default:
        return true;
    }
}
